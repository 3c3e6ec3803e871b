import QtQuick
import Wexlo.Ui

// What plays: the title and the artist or chapter, and the buttons skip
// back, play or pause, skip forward. Over the artwork's colour the texts
// are white; in the system theme they take the label colours.
Item {
    id: view
    property string title: ""
    property string subtitle: ""
    property bool isPlaying: false
    // Seconds the skip buttons move: 15 or 30.
    property int skipInterval: 30
    property string family: "small"
    // "system" or "artwork" (nowPlayingTheme).
    property string theme: "system"
    // Whether the colour background shows behind the view (artwork style).
    property bool onArtworkColor: false
    property bool redacted: false
    signal skipBackward()
    signal togglePlayPause()
    signal skipForward()

    readonly property color primaryColor: onArtworkColor ? "#ffffff" : Theme.label
    readonly property color secondaryColor: onArtworkColor ? Qt.rgba(1, 1, 1, 0.75) : Theme.secondaryLabel
    readonly property bool roomy: family !== "small"

    Column {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        spacing: 2
        RedactableText {
            objectName: "title"
            width: parent.width
            text: view.title
            font: view.roomy ? Theme.title2 : Theme.headline
            wrapMode: Text.Wrap
            maximumLineCount: 2
            textColor: view.primaryColor
            redacted: view.redacted
        }
        RedactableText {
            objectName: "subtitle"
            width: parent.width
            visible: view.subtitle !== ""
            text: view.subtitle
            font: view.roomy ? Theme.body : Theme.subheadline
            textColor: view.secondaryColor
            redacted: view.redacted
        }
    }

    Row {
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom }
        spacing: view.roomy ? 24 : 10
        Repeater {
            // A fixed model: the buttons stay the same items while the entry changes.
            model: ["skipBackButton", "playPauseButton", "skipForwardButton"]
            delegate: Rectangle {
                objectName: modelData
                width: 40
                height: 40
                radius: 20
                color: view.onArtworkColor ? Qt.rgba(1, 1, 1, 0.2) : Qt.rgba(0.5, 0.5, 0.5, 0.15)
                PlainText {
                    anchors.centerIn: parent
                    text: index === 1 ? (view.isPlaying ? "\u275A\u275A" : "\u25B6")
                                      : (index === 0 ? "\u21BA" : "\u21BB") + view.skipInterval
                    font: index === 1 ? Theme.headline : Theme.caption
                    color: view.primaryColor
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !view.redacted
                    onClicked: {
                        if (index === 0) view.skipBackward()
                        else if (index === 1) view.togglePlayPause()
                        else view.skipForward()
                    }
                }
            }
        }
    }
}
