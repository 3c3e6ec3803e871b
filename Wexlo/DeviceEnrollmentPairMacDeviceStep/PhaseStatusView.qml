import QtQuick
import Wexlo.Ui

// The pairing status: a mark 18 points high (kept when empty), the title,
// the message (selectable, never truncated) and the pairing code line.
Column {
    id: root
    property string mark: "progress"   // "progress", "empty" or "xmark"
    property string title
    property string message
    property string tone: "secondary"  // "secondary", "green" or "red"
    property string codeLine

    readonly property color red: "#d70015"
    readonly property color toneColor: tone === "green" ? "#248a3d" : tone === "red" ? red : Theme.secondaryLabel

    spacing: 6

    Item {
        objectName: "statusMark"
        width: parent.width
        height: 18
        Spinner {
            objectName: "statusProgress"
            visible: root.mark === "progress"
            anchors.centerIn: parent
            implicitWidth: 12
            implicitHeight: 12
        }
        // A red cross.
        Item {
            objectName: "statusXmark"
            visible: root.mark === "xmark"
            anchors.centerIn: parent
            width: 12
            height: 12
            Repeater {
                model: [45, -45]
                Rectangle {
                    required property int modelData
                    anchors.centerIn: parent
                    width: 14
                    height: 2.5
                    radius: 1.25
                    rotation: modelData
                    color: root.red
                    antialiasing: true
                }
            }
        }
    }
    PlainText {
        objectName: "statusTitle"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        font: Theme.headline
        text: root.title
    }
    TextEdit {
        objectName: "statusMessage"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        font: Qt.font({ family: Theme.fontFamily, pixelSize: Theme.subheadline.pixelSize, weight: Font.Medium })
        color: root.toneColor
        text: root.message
    }
    PlainText {
        objectName: "statusCode"
        visible: root.codeLine.length > 0
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        font: Theme.subheadline
        color: Theme.label
        text: root.codeLine
    }
}
