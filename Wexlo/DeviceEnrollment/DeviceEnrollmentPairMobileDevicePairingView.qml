import QtQuick
import Wexlo.Ui

// The pairing of one mobile device: its picture with the status badge, then
// a small spinner until the first event, and from then the event's title and
// message. `model` is the screen's DeviceEnrollmentMobileViewModel.
Item {
    id: view
    property var model

    Column {
        anchors.centerIn: parent
        width: parent.width - 44
        spacing: 12

        PairingMobileDeviceIconView {
            objectName: "pairingIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            size: 64
            kind: view.model.iconKind
            badge: view.model.badge
        }
        Column {
            width: parent.width
            spacing: 6
            Spinner {
                objectName: "pairingProgress"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !view.model.hasState
            }
            PlainText {
                objectName: "pairingTitle"
                width: parent.width
                visible: view.model.hasState
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                font: Qt.font({ family: Theme.fontFamily, pixelSize: Theme.title2.pixelSize, weight: Font.Medium })
                text: view.model.title
            }
            PlainText {
                objectName: "pairingMessage"
                width: parent.width
                visible: view.model.hasState
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 15, weight: Font.Medium })
                color: Theme.secondaryLabel
                text: view.model.message
            }
        }
    }
}
