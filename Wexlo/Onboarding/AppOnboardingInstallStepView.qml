import QtQuick
import Wexlo.Ui

// The install step's content: what the helper does, under the step
// machine's title; "Enable" is the machine's button.
Item {
    id: view
    required property string message

    implicitHeight: text.implicitHeight

    PlainText {
        id: text
        objectName: "installMessage"
        width: view.width
        text: view.message
        wrapMode: Text.WordWrap
        elide: Text.ElideNone
        horizontalAlignment: Text.AlignHCenter
        color: Theme.secondaryLabel
    }
}
