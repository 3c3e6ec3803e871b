import QtQuick
import Wexlo.Ui

// A widget's configuration: one picker per enumeration parameter, its
// choices side by side with the stored one marked, then one multi-select
// per entity parameter, a row per entity with the chosen ones ticked. A
// choice applies at once.
Rectangle {
    id: root
    // [{name, title, selected, choices: [{value, title}]}]
    property var parameters: []
    // [{name, title, choices: [{value, title, selected}]}]
    property var entityParameters: []
    signal chosen(string parameter, string value)
    signal toggled(string parameter, string value)

    color: Theme.windowBackground
    implicitWidth: 380
    implicitHeight: column.implicitHeight + 40

    Column {
        id: column
        x: 20
        y: 20
        width: parent.width - 40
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
