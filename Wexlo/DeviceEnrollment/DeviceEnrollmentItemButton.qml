import QtQuick
import QtQuick.Controls
import Wexlo.Ui

// A list row of the enrollment steps: its label on a capsule of glass,
// padded 4 left and right and 8 top and bottom, the whole row clickable.
AbstractButton {
    id: control
    property Component label
    implicitWidth: 396
    implicitHeight: (content.item ? content.item.implicitHeight : 20) + 16
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.5

    contentItem: Item {
        Loader {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            sourceComponent: control.label
        }
    }
    background: Glass {
        radius: height / 2
        tintOpacity: control.down ? 0.8 : 0.55
        tint: control.down ? Theme.separator : Theme.glassTint
    }
}
