import QtQuick

// The Now Playing widget's background: the artwork's colour, darkened
// towards the bottom, when enabled with the artwork theme; otherwise the
// plain widget colour.
Rectangle {
    id: background
    // "system" or "artwork"
    property string theme: "system"
    property bool backgroundEnabled: true
    property color artworkColor: "transparent"
    property color plainColor: "#f5f5f7"

    readonly property bool showsArtworkColor: backgroundEnabled && theme === "artwork" && artworkColor.a > 0

    color: plainColor
    gradient: showsArtworkColor ? artworkGradient : null

    Gradient {
        id: artworkGradient
        GradientStop { position: 0; color: background.artworkColor }
        GradientStop { position: 1; color: Qt.darker(background.artworkColor, 1.6) }
    }
}
