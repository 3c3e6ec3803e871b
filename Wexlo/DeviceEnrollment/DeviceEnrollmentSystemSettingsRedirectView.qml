import QtQuick
import Wexlo.Ui

// The redirect steps' explanation, with the headset step's hint below it,
// then the devices already paired with this computer.
Item {
    property string message
    property string secondaryMessage
    property string pairedCaption
    property var pairedRows: []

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
        PlainText {
            objectName: "pairedCaption"
            visible: pairedRows.length > 0
            topPadding: 8
            font.bold: true
            text: pairedCaption
        }
        Repeater {
            model: pairedRows
            PlainText {
                objectName: "pairedDevice" + index
                width: parent.width
                text: modelData
            }
        }
    }
}
