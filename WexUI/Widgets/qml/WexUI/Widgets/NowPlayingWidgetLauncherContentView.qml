import QtQuick
import Wexlo.Ui

// Nothing plays: the recently played items, then the suggested apps' names.
// A click on an item asks to play it, on an app to open it (by position in
// the lists given); redacted entries take no clicks.
Item {
    id: view
    signal playItem(int index)
    signal launchApp(int index)

    // [{title}]
    property var recentlyPlayed: []
    // [{name}]
    property var suggestedApps: []
    property string family: "small"
    property bool redacted: false

    readonly property int maximumItems: family === "small" ? 2 : (family === "medium" ? 3 : 6)

    Column {
        anchors.fill: parent
        spacing: 6
        clip: true
        Repeater {
            model: view.recentlyPlayed.slice(0, view.maximumItems)
            delegate: RedactableText {
                objectName: "recentItem:" + index
                width: parent.width
                text: "\u25B6 " + modelData.title
                font: Theme.subheadline
                redacted: view.redacted
                MouseArea {
                    anchors.fill: parent
                    enabled: !view.redacted
                    onClicked: view.playItem(index)
                }
            }
        }
        Flow {
            width: parent.width
            spacing: 6
            Repeater {
                model: view.suggestedApps.slice(0, view.maximumItems)
                delegate: Rectangle {
                    objectName: "suggestedApp:" + index
                    width: appName.implicitWidth + 12
                    height: appName.implicitHeight + 6
                    radius: height / 2
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
                    RedactableText {
                        id: appName
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, view.width - 12)
                        text: modelData.name
                        font: Theme.caption
                        redacted: view.redacted
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: !view.redacted
                        onClicked: view.launchApp(index)
                    }
                }
            }
        }
    }
}
