import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A settings screen's switches and buttons, grouped under their section
// titles and laid out from the top, as a desktop preferences window shows
// them. A form taller than the room the window has scrolls.
Item {
    id: root
    implicitWidth: 570
    implicitHeight: column.implicitHeight + 48

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: root.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: column
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 24 }
            spacing: 18

            // The chooser: one radio button per entry, in a layout of its own so
            // that the column makes room for it; shown while it has entries.
            ColumnLayout {
                objectName: "choice"
                visible: screen.choices.length > 0
                spacing: 4
                Repeater {
                    model: screen.choices
                    delegate: RadioButton {
                        id: choice
                        required property string modelData
                        required property int index
                        objectName: "choice." + index
                        // The control's own text places its mark beside the title.
                        text: modelData
                        checked: screen.chosenIndex === index
                        onToggled: if (checked) screen.setChosenIndex(index)
                        // The entries' titles come from outside: plain text only.
                        contentItem: Text {
                            leftPadding: choice.indicator.width + choice.spacing
                            verticalAlignment: Text.AlignVCenter
                            text: choice.text
                            textFormat: Text.PlainText
                            color: choice.palette.windowText
                        }
                    }
                }
            }

            Repeater {
                model: screen.sections
                delegate: ColumnLayout {
                    id: section
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 6

                    Label {
                        visible: section.modelData.title !== ""
                        text: section.modelData.title
                        textFormat: Text.PlainText
                        font.bold: true
                    }
                    Frame {
                        Layout.fillWidth: true
                        padding: 12
                        ColumnLayout {
                            anchors { left: parent.left; right: parent.right }
                            spacing: 10
                            Repeater {
                                model: section.modelData.items
                                delegate: Loader {
                                    required property var modelData
                                    Layout.fillWidth: modelData.kind === "row"
                                    sourceComponent: modelData.kind === "row" ? switchRow : actionButton
                                    property var item: modelData
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: switchRow
        ColumnLayout {
            spacing: 2
            Switch {
                id: toggle
                objectName: item.key
                text: item.title
                checked: item.value
                onToggled: screen.setRowValue(item.index, checked)
                // A stored value shown after the user's toggle (which ends the
                // binding above), also one equal to the value first shown.
                Connections {
                    target: screen
                    function onRowsChanged() { toggle.checked = screen.rows[item.index].value }
                }
            }
            Label {
                objectName: item.key + "Detail"
                visible: item.detail !== ""
                text: item.detail
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.leftMargin: toggle.indicator ? toggle.indicator.width + toggle.spacing : 0
                opacity: 0.7
            }
        }
    }
    Component {
        id: actionButton
        Button {
            objectName: item.key
            text: item.title
            onClicked: screen.runAction(item.index)
        }
    }
}
