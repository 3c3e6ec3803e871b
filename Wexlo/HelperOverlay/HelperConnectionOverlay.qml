import QtQuick
import QtQuick.Controls

// Lays the helper overlay over `content` while the modifier has a reason;
// the content is then transparent.
Item {
    id: root
    required property var modifier
    default property alias content: holder.data

    Item {
        id: holder
        objectName: "helperOverlayContent"
        anchors.fill: parent
        opacity: root.modifier.hasReason ? 0 : 1
    }

    Column {
        objectName: "helperConnectionOverlay"
        visible: root.modifier.hasReason
        anchors.centerIn: parent
        width: Math.min(parent.width, 420)
        spacing: 22

        Label {
            objectName: "helperOverlayMessage"
            width: parent.width
            text: root.modifier.message
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 14
            color: palette.placeholderText
        }
        Button {
            objectName: "helperOverlayPrimaryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.modifier.primaryButtonTitle
            onClicked: root.modifier.enableHelper()
        }
        Button {
            objectName: "helperOverlaySystemSettingsButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.modifier.connectionFailed
            text: root.modifier.systemSettingsButtonTitle
            onClicked: root.modifier.openSystemSettings()
        }
    }
}
