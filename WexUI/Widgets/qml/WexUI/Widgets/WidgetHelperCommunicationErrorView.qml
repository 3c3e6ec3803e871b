import QtQuick
import Wexlo.Ui

// The widget could not reach the helper: a sign and the owner's text.
Column {
    property string text: ""
    property bool redacted: false
    spacing: 6

    PlainText {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "\u26A0"
        font: Theme.title2
        color: Theme.secondaryLabel
    }
    RedactableText {
        objectName: "errorText"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        text: parent.text
        textColor: Theme.secondaryLabel
        redacted: parent.redacted
    }
}
