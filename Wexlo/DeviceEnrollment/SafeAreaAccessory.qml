import QtQuick
import Wexlo.Ui

// The mobile device list's accessory above the bar: a spinner and the hint
// to connect a device by cable, the same whether the list is empty or not.
// Reads its texts from the screen's mobile view model.
Item {
    implicitHeight: column.implicitHeight + 12

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        spacing: 3
        Spinner {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 12
            height: 12
        }
        PlainText {
            objectName: "lookingForDevices"
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            font: Qt.font({ family: Theme.fontFamily, pixelSize: Theme.caption.pixelSize, weight: Font.Medium })
            color: Theme.tertiaryLabel
            text: screen.mobile.lookingForDevices
        }
        PlainText {
            objectName: "connectWithCable"
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            font: Theme.caption
            color: Theme.tertiaryLabel
            text: screen.mobile.connectWithCable
        }
    }
}
