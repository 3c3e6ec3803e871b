import QtQuick
import QtQuick.Layouts
import Wexlo.Ui
import Wexlo.About

// The card's content: the live picture behind, and the text column (name,
// version, links, copyright) in front. Which of the two shows is read once,
// when the view is built.
Item {
    id: view

    // An AboutWindowContentModel.
    required property var content
    property var pictureModel: null
    property var pictureClock: null
    property bool darkScheme: false

    readonly property bool showsPicture: content.showsLivePicture() && pictureModel !== null && pictureClock !== null
    readonly property bool showsText: content.showsText()

    Loader {
        objectName: "livePicture"
        anchors.fill: parent
        active: view.showsPicture
        sourceComponent: AboutWindowNodeAnimationView {
            viewModel: view.pictureModel
            clock: view.pictureClock
            darkScheme: view.darkScheme
            maxPoseRotationAngleX: 90
            maxPoseRotationAngleY: 180
        }
    }

    ColumnLayout {
        objectName: "textColumn"
        visible: view.showsText
        anchors.fill: parent
        // Below the icon, which stands at the top of the card.
        anchors.topMargin: view.content.liquidGlass ? 140 : 64
        anchors.leftMargin: 22
        anchors.rightMargin: 22
        anchors.bottomMargin: 22
        spacing: 16

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            PlainText {
                objectName: "title"
                Layout.alignment: Qt.AlignHCenter
                text: view.content.title
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 26, weight: Font.Bold })
                color: Theme.label
            }
            TextEdit {
                objectName: "versionLine"
                Layout.alignment: Qt.AlignHCenter
                text: view.content.versionLine
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                font: Theme.body
                color: Theme.secondaryLabel
            }
        }

        Item { Layout.fillHeight: true }

        Column {
            objectName: "links"
            Layout.alignment: Qt.AlignHCenter
            spacing: 4
            Repeater {
                model: view.content.linkGroups
                delegate: Loader {
                    required property var modelData
                    required property int index
                    readonly property var group: modelData
                    readonly property int groupIndex: index
                    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
                    sourceComponent: group.horizontal ? horizontalGroup : verticalGroup
                }
            }
        }

        PlainText {
            objectName: "copyright"
            Layout.alignment: Qt.AlignHCenter
            text: view.content.copyright
            font: Theme.subheadline
            color: Theme.tertiaryLabel
        }
    }

    // One line of links with a separator after each but the last.
    Component {
        id: horizontalGroup
        Row {
            id: line
            objectName: "horizontalGroup"
            readonly property var group: parent ? parent.group : null
            readonly property int groupIndex: parent ? parent.groupIndex : -1
            spacing: 4
            Repeater {
                model: line.group ? line.group.links : []
                delegate: Row {
                    required property var modelData
                    required property int index
                    spacing: 4
                    AboutLinkButton {
                        title: modelData
                        onPressed: view.content.openLink(line.groupIndex, index)
                    }
                    PlainText {
                        objectName: "separator"
                        visible: index < line.group.links.length - 1
                        text: view.content.separator
                        color: Theme.tertiaryLabel
                        font: Qt.font({ family: Theme.fontFamily, pixelSize: 12 })
                        Accessible.ignored: true
                    }
                }
            }
        }
    }

    // The links one above the other, without separators.
    Component {
        id: verticalGroup
        Column {
            id: stack
            objectName: "verticalGroup"
            readonly property var group: parent ? parent.group : null
            readonly property int groupIndex: parent ? parent.groupIndex : -1
            spacing: 4
            Repeater {
                model: stack.group ? stack.group.links : []
                delegate: AboutLinkButton {
                    required property var modelData
                    required property int index
                    anchors.horizontalCenter: stack.horizontalCenter
                    title: modelData
                    onPressed: view.content.openLink(stack.groupIndex, index)
                }
            }
        }
    }

    component AboutLinkButton: PlainText {
        property string title
        signal pressed()
        objectName: "link"
        text: title
        color: Theme.accent
        font: Qt.font({ family: Theme.fontFamily, pixelSize: 12 })
        Accessible.role: Accessible.Link
        Accessible.name: title
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: parent.pressed()
        }
    }
}
