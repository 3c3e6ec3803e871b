import QtQuick
import QtQuick.Controls
import Wexlo.Ui
import Wexlo.DeviceEnrollment
import Wexlo.DeviceIcons

// The removed devices: one row per device, its picture, its name, its model name or
// "Restoring…" below, and a plus or a spinner; rows are disabled while a
// restore runs.
Item {
    id: view
    property var rows: []
    property bool rowsEnabled: true
    property string restoreHint
    signal restore(int index)

    Flickable {
        anchors.fill: parent
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        contentHeight: list.implicitHeight
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        GlassContainer {
            width: parent.width
            height: list.implicitHeight
            Column {
                id: list
                width: parent.width
                spacing: 8
                Repeater {
                    model: view.rows
                    DeviceEnrollmentItemButton {
                        objectName: "removedRow" + index
                        width: list.width
                        enabled: view.rowsEnabled
                        Accessible.description: view.restoreHint
                        onClicked: view.restore(index)
                        label: Item {
                            implicitHeight: texts.implicitHeight
                            DeviceIconView {
                                id: icon
                                objectName: "deviceIcon"
                                width: 22
                                height: 22
                                anchors.left: parent.left
                                anchors.verticalCenter: parent.verticalCenter
                                kind: modelData.iconKind
                                color: Theme.label
                                Accessible.ignored: true
                            }
                            Column {
                                id: texts
                                anchors.left: icon.right
                                anchors.leftMargin: 8
                                anchors.right: marker.left
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 1
                                PlainText {
                                    objectName: "deviceName"
                                    width: parent.width
                                    text: modelData.name
                                }
                                PlainText {
                                    objectName: "secondLine"
                                    visible: text.length > 0
                                    width: parent.width
                                    font: Theme.subheadline
                                    color: Theme.secondaryLabel
                                    text: modelData.secondLine
                                }
                            }
                            Item {
                                id: marker
                                width: 16
                                height: 16
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                Spinner {
                                    anchors.fill: parent
                                    visible: modelData.restoring
                                }
                                PlainText {
                                    anchors.centerIn: parent
                                    visible: !modelData.restoring
                                    font: Theme.headline
                                    color: Theme.secondaryLabel
                                    text: "+"
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
