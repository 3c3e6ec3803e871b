import QtQuick
import Wexlo.Ui
import Wexlo.DeviceEnrollment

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
                    PlainText {
                        objectName: "typeRowTitle"
                        width: parent.parent.width - chevron.width - 4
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
