import QtQuick
import TellkitUI

// An application's icon at `size` × `size`, scaled to fit and kept current
// by its AppIconProvider (made with the view, loading once per trigger).
// Each view paints its own scaled copy of the loaded picture, so two views of
// one source never fight over its size.
Item {
    id: view
    // An icon source (e.g. Tellkit.chatApplicationIconSource()).
    property var source
    property real size: 70
    readonly property AppIconProvider provider: iconProvider

    implicitWidth: size
    implicitHeight: size

    // A new source reaches the provider only when its id differs.
    AppIconProvider {
        id: iconProvider
        source: view.source
    }
    AppIconImage {
        objectName: "appIconImage"
        anchors.fill: parent
        provider: iconProvider
    }
}
