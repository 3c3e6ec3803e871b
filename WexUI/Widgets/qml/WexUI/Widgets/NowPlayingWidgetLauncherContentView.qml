import QtQuick
import Wexlo.Ui

// Nothing plays: the recently played items, then the suggested apps' names.
// Their buttons do nothing until the launch and play intents exist.
Item {
    id: view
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
                objectName: "recentItem"
                width: parent.width
                text: "\u25B6 " + modelData.title
                font: Theme.subheadline
                redacted: view.redacted
            }
        }
        Flow {
            width: parent.width
            spacing: 6
            Repeater {
                model: view.suggestedApps.slice(0, view.maximumItems)
                delegate: Rectangle {
                    objectName: "suggestedApp"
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
                }
            }
        }
    }
}
