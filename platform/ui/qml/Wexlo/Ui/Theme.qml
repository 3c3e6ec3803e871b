pragma Singleton
import QtQuick

// Text styles, palette roles and the version gates of the looks. Sizes are
// logical pixels (font.pixelSize), as points are on the desktop the looks
// come from.
QtObject {
    // The platform level the looks follow; the application sets it at start
    // (WexUIQt, from the build's platform version or WEXLO_OS_VERSION).
    property int osMajorVersion: 26
    // Glass with a light border from level 26 on; the flatter material before.
    readonly property bool liquidGlass: osMajorVersion >= 26

    readonly property string fontFamily: "DejaVu Sans"
    readonly property font body: Qt.font({ family: fontFamily, pixelSize: 13 })
    readonly property font headline: Qt.font({ family: fontFamily, pixelSize: 13, weight: Font.DemiBold })
    readonly property font subheadline: Qt.font({ family: fontFamily, pixelSize: 11 })
    readonly property font caption: Qt.font({ family: fontFamily, pixelSize: 10 })
    readonly property font title2: Qt.font({ family: fontFamily, pixelSize: 17 })

    // Palette roles.
    readonly property color label: "#1d1d1f"
    readonly property color secondaryLabel: "#6e6e73"
    readonly property color tertiaryLabel: "#aeaeb2"
    readonly property color separator: "#d2d2d7"
    readonly property color windowBackground: "#ececec"
    readonly property color controlBackground: "#ffffff"
    readonly property color accent: "#007aff"
    readonly property color glassTint: "#ffffff"
    readonly property color glassBorder: Qt.rgba(1, 1, 1, 0.7)
    readonly property color materialFill: Qt.rgba(0.96, 0.96, 0.96, 0.85)
}
