import QtQuick
import Wexlo.Ui

// Plain text that a placeholder draws as a grey box of the text's size:
// redaction hides the words, not the layout.
PlainText {
    id: label
    property bool redacted: false
    property color textColor: Theme.label

    // The words stay laid out (they size the box) but are not drawn.
    color: redacted ? "transparent" : textColor

    Rectangle {
        objectName: "redactionBox"
        visible: label.redacted
        width: Math.max(label.contentWidth, 24)
        height: Math.max(label.contentHeight - 2, 6)
        anchors.verticalCenter: parent.verticalCenter
        radius: 3
        color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
    }
}
