import QtQuick
import WexUI.Widgets

// One Now Playing entry: the content the root view picked (error, launcher,
// a redacted "----", or what plays) centred over its background: the plain
// "WidgetBackground" colour without content, else WexUI's colour background.
Item {
    id: root
    // "helperCommunicationError", "launcher", "redactedPlaceholder" or "nowPlaying"
    property string content: "redactedPlaceholder"
    // {title, subtitle, isPlaying, theme, artworkColor}
    property var nowPlaying: ({})
    // {recentlyPlayed: [{title}], suggestedApps: [{name}]}
    property var launcher: ({ recentlyPlayed: [], suggestedApps: [] })
    property string errorText: ""
    property int skipInterval: 30
    // "widgetBackground" or "colorBackground"
    property string background: "widgetBackground"
    property bool colorBackgroundEnabled: true
    property string desktopWidgetFamily: "small"
    property bool isWidgetKitEntry: true
    property bool redacted: false
    property color widgetBackground: "#f5f5f7"
    // A command button: "skipBackward", "togglePlayPause" or "skipForward".
    signal command(string name)
    // A launcher entry clicked: "playItem" or "launchApp" with its position.
    signal launcherAction(string name, int index)
    // A right click asks for the widget's configuration.
    signal configurationRequested()

    readonly property bool showsColorBackground: background === "colorBackground"

    Rectangle {
        objectName: "widgetBackground"
        visible: !root.showsColorBackground
        anchors.fill: parent
        radius: 20
        color: root.widgetBackground
    }
    NowPlayingWidgetKitColorBackground {
        id: colorBackground
        objectName: "colorBackground"
        visible: root.showsColorBackground
        anchors.fill: parent
        radius: 20
        theme: root.nowPlaying.theme || "system"
        backgroundEnabled: root.colorBackgroundEnabled
        artworkColor: root.nowPlaying.artworkColor || "transparent"
        plainColor: root.widgetBackground
    }

    Item {
        anchors { fill: parent; margins: 16 }

        WidgetHelperCommunicationErrorView {
            objectName: "errorView"
            visible: root.content === "helperCommunicationError"
            anchors.centerIn: parent
            width: parent.width
            text: root.errorText
            redacted: root.redacted
        }
        NowPlayingWidgetLauncherContentView {
            objectName: "launcherView"
            visible: root.content === "launcher"
            anchors.fill: parent
            recentlyPlayed: root.launcher.recentlyPlayed
            suggestedApps: root.launcher.suggestedApps
            family: root.desktopWidgetFamily
            redacted: root.redacted
            onPlayItem: index => root.launcherAction("playItem", index)
            onLaunchApp: index => root.launcherAction("launchApp", index)
        }
        RedactableText {
            objectName: "placeholderText"
            visible: root.content === "redactedPlaceholder"
            anchors.centerIn: parent
            text: "----"
            redacted: true
        }
        NowPlayingWidgetKitContentView {
            objectName: "nowPlayingView"
            visible: root.content === "nowPlaying"
            anchors.fill: parent
            title: root.nowPlaying.title || ""
            subtitle: root.nowPlaying.subtitle || ""
            isPlaying: !!root.nowPlaying.isPlaying
            theme: root.nowPlaying.theme || "system"
            onArtworkColor: colorBackground.showsArtworkColor
            skipInterval: root.skipInterval
            family: root.desktopWidgetFamily
            redacted: root.redacted
            onSkipBackward: root.command("skipBackward")
            onTogglePlayPause: root.command("togglePlayPause")
            onSkipForward: root.command("skipForward")
        }
    }

    MouseArea {
        objectName: "configurationArea"
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: root.configurationRequested()
    }
}
