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

    // Dark roles when the application's palette is dark (the desktop's
    // dark scheme); it follows the palette's changes.
    property SystemPalette systemPalette: SystemPalette {}
    readonly property bool dark: systemPalette.window.hslLightness < 0.5

    // Palette roles.
    readonly property color label: dark ? "#f5f5f7" : "#1d1d1f"
    readonly property color secondaryLabel: dark ? "#a1a1a6" : "#6e6e73"
    readonly property color tertiaryLabel: dark ? "#8e8e93" : "#aeaeb2"
    readonly property color separator: dark ? "#48484a" : "#d2d2d7"
    readonly property color windowBackground: dark ? "#242426" : "#ececec"
    readonly property color controlBackground: dark ? "#1c1c1e" : "#ffffff"
    readonly property color accent: dark ? "#0a84ff" : "#007aff"
    readonly property color glassTint: dark ? "#2c2c2e" : "#ffffff"
    readonly property color glassBorder: dark ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(1, 1, 1, 0.7)
    readonly property color materialFill: dark ? Qt.rgba(0.17, 0.17, 0.18, 0.85) : Qt.rgba(0.96, 0.96, 0.96, 0.85)
}
