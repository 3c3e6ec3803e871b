import QtQuick
import Wexlo.Ui
import Wexlo.DeviceEnrollment
import Wexlo.DeviceIcons

// The chooser: one row per kind, in order; a click records the kind and
// moves on.
Item {
    id: view
    property var rows: []
    signal chosen(int index)

    Column {
        anchors.fill: parent
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        spacing: 8

        Repeater {
            model: view.rows
            DeviceEnrollmentItemButton {
                objectName: "typeRow" + index
                width: parent.width
                onClicked: view.chosen(index)
                label: Row {
                    spacing: 4
                    height: 20
                    // The kind's symbol in a frame 22 wide.
                    Item {
                        width: 22
                        height: 20
                        anchors.verticalCenter: parent.verticalCenter
                        PairingSymbol {
                            objectName: "typeRowSymbol"
                            anchors.centerIn: parent
                            width: 18
                            height: 18
                            symbol: modelData.icon
                            color: Theme.label
                        }
                    }
                    PlainText {
                        objectName: "typeRowTitle"
                        width: parent.parent.width - 22 - chevron.width - 8
                        anchors.verticalCenter: parent.verticalCenter
                        font: Theme.headline
                        text: modelData.title
                    }
                    PlainText {
                        id: chevron
                        anchors.verticalCenter: parent.verticalCenter
                        font: Theme.headline
                        color: Theme.secondaryLabel
                        text: "\u203A"
                    }
                }
            }
        }
    }
}
