import QtQuick
import Wexlo.Ui

// The kinds as cards, one selectable; the list takes focus and moves the
// choice with the up and down arrows (no focus ring).
FocusScope {
    id: view
    objectName: "uninstallIntroStepView"
    focus: true
    // A dark window: the chosen card's tint is stronger.
    SystemPalette { id: systemPalette }
    readonly property bool dark: systemPalette.window.hslLightness < 0.5

    Column {
        id: list
        objectName: "uninstallKindList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 20
        spacing: 8
        focus: true
        Keys.onUpPressed: screen.selectPreviousKind()
        Keys.onDownPressed: screen.selectNextKind()

        Repeater {
            model: screen.kinds
            delegate: Rectangle {
                id: card
                required property var modelData
                readonly property bool selected: screen.selectedKindID === modelData.id
                objectName: "kindCard_" + modelData.id
                width: list.width
                height: texts.implicitHeight + 24
                radius: 12
                color: selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, view.dark ? 0.5 : 0.2)
                                : Qt.rgba(0, 0, 0, 0.05)
                border.width: selected ? 2 : 0
                border.color: Theme.accent

                Column {
                    id: texts
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 12
                    spacing: 4
                    PlainText {
                        width: parent.width
                        text: card.modelData.title
                        font: Theme.headline
                    }
                    PlainText {
                        width: parent.width
                        text: card.modelData.description
                        color: Theme.secondaryLabel
                        wrapMode: Text.Wrap
                        elide: Text.ElideNone
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        list.forceActiveFocus()
                        screen.selectKind(card.modelData.id)
                    }
                }
            }
        }
    }
}
