import QtQuick
import Wexlo.Ui

// The redirect steps' explanation, with the headset step's hint below it.
Item {
    property string message
    property string secondaryMessage

    Column {
        anchors.fill: parent
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        spacing: 8
        PlainText {
            objectName: "redirectMessage"
            width: parent.width
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: message
        }
        PlainText {
            objectName: "redirectHint"
            visible: secondaryMessage.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: secondaryMessage
        }
    }
}
