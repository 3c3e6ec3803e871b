import QtQuick
import Wexlo.Ui

// The analytics step's content: the consent message, centred across the
// full width in the title-3 size at medium weight; the step machine draws
// the title and the "Share" and "Don't Share" buttons.
Item {
    id: view
    required property string message

    implicitHeight: text.implicitHeight

    PlainText {
        id: text
        objectName: "analyticsMessage"
        width: view.width
        text: view.message
        wrapMode: Text.WordWrap
        elide: Text.ElideNone
        horizontalAlignment: Text.AlignHCenter
        font: Qt.font({ family: Theme.fontFamily, pixelSize: 15, weight: Font.Medium })
    }
}
