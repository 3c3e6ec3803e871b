import QtQuick
import Wexlo.Ui

// A widget's configuration: one picker per enumeration parameter, its
// choices side by side with the stored one marked, then one multi-select
// per entity parameter, a row per entity with the chosen ones ticked. A
// choice applies at once; Done closes the window. Taller than maximumHeight,
// the choices scroll and Done stays in sight.
Rectangle {
    id: root
    // [{name, title, selected, choices: [{value, title}]}]
    property var parameters: []
    // [{name, title, choices: [{value, title, selected}]}]
    property var entityParameters: []
    // The height of the room the window has (the screen's free area); 0: no bound.
    property real maximumHeight: 0
    property string doneTitle: "Done"
    signal chosen(string parameter, string value)
    signal toggled(string parameter, string value)
    signal done()

    readonly property real wholeHeight: column.implicitHeight + 40 + footer.height
    color: Theme.windowBackground
    implicitWidth: 380
    implicitHeight: maximumHeight > 0 ? Math.min(wholeHeight, maximumHeight) : wholeHeight

    Flickable {
        id: choices
        objectName: "choices"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: footer.top }
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        Column {
            id: column
            x: 20
            y: 20
            width: choices.width - 40
            spacing: 16

            Repeater {
                model: root.parameters
                delegate: Column {
                    id: section
                    readonly property var parameter: modelData
                    width: column.width
                    spacing: 6

                    PlainText {
                        width: parent.width
                        text: section.parameter.title
                        font: Theme.headline
                    }
                    Flow {
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: section.parameter.choices
                            delegate: Rectangle {
                                id: choice
                                readonly property bool selected: section.parameter.selected === modelData.value
                                objectName: "choice:" + section.parameter.name + ":" + modelData.value
                                width: label.implicitWidth + 24
                                height: 28
                                radius: 6
                                color: selected ? Theme.accent : Theme.controlBackground
                                border.color: selected ? Theme.accent : Theme.separator
                                PlainText {
                                    id: label
                                    anchors.centerIn: parent
                                    text: modelData.title
                                    color: choice.selected ? "#ffffff" : Theme.label
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: root.chosen(section.parameter.name, modelData.value)
                                }
                            }
                        }
                    }
                }
            }

            Repeater {
                model: root.entityParameters
                delegate: Column {
                    id: entitySection
                    readonly property var parameter: modelData
                    width: column.width
                    spacing: 6

                    PlainText {
                        width: parent.width
                        text: entitySection.parameter.title
                        font: Theme.headline
                    }
                    Repeater {
                        model: entitySection.parameter.choices
                        delegate: Item {
                            id: entity
                            readonly property bool selected: modelData.selected
                            objectName: "entity:" + entitySection.parameter.name + ":" + modelData.value
                            width: entitySection.width
                            height: 26
                            Rectangle {
                                id: box
                                anchors.verticalCenter: parent.verticalCenter
                                width: 16
                                height: 16
                                radius: 4
                                color: entity.selected ? Theme.accent : Theme.controlBackground
                                border.color: entity.selected ? Theme.accent : Theme.separator
                                PlainText {
                                    anchors.centerIn: parent
                                    visible: entity.selected
                                    text: "\u2713"
                                    color: "#ffffff"
                                }
                            }
                            PlainText {
                                anchors.left: box.right
                                anchors.leftMargin: 8
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.title
                                elide: Text.ElideRight
                                color: Theme.label
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: root.toggled(entitySection.parameter.name, modelData.value)
                            }
                        }
                    }
                }
            }
        }
    }

    Item {
        id: footer
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 56
        Rectangle {
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 1
            color: Theme.separator
        }
        Rectangle {
            id: doneButton
            objectName: "doneButton"
            anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
            width: Math.max(80, doneLabel.implicitWidth + 24)
            height: 28
            radius: 6
            color: doneArea.pressed ? Qt.darker(Theme.accent, 1.2) : Theme.accent
            PlainText {
                id: doneLabel
                anchors.centerIn: parent
                text: root.doneTitle
                font: Theme.headline
                color: "#ffffff"
            }
            MouseArea {
                id: doneArea
                anchors.fill: parent
                onClicked: root.done()
            }
        }
    }
}
