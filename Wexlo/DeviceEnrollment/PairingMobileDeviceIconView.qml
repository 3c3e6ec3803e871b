import QtQuick
import Wexlo.Ui
import Wexlo.DeviceIcons

// A mobile device's picture with the pairing badge over it: `badge` is the
// C++ PairingMobileDeviceBadge as a map (kind, symbol, shakes, tint, opacity,
// hasDrawOnCheckmark, checkmarkDrawn). The tint colours picture and badge
// alike; a shaking badge shakes each time it changes; the draw-on checkmark
// reveals itself from the left when drawn.
Item {
    id: icon
    property var badge: ({ kind: "none", symbol: "", shakes: false, tint: "hierarchical", opacity: 1,
                           hasDrawOnCheckmark: false, checkmarkDrawn: false })
    property int kind: 1
    property real size: 64
    // No animation running: pictures of it are stable.
    readonly property bool settled: !shake.running && !drawOn.running && !badgeFade.running

    readonly property color green: "#34c759"
    readonly property color red: "#ff3b30"
    readonly property color primary: badge.tint === "green" ? green : badge.tint === "red" ? red : Theme.label
    readonly property color secondary: badge.tint === "green" ? Qt.rgba(green.r, green.g, green.b, 0.5)
                                     : badge.tint === "red" ? Qt.rgba(red.r, red.g, red.b, 0.5)
                                     : Theme.secondaryLabel

    implicitWidth: size
    implicitHeight: size

    DeviceIconView {
        objectName: "deviceIcon"
        anchors.centerIn: parent
        width: icon.size
        height: icon.size
        kind: icon.kind
        color: icon.secondary
        prominent: true
        Accessible.ignored: true
    }

    Item {
        id: badgeItem
        objectName: "badge"
        anchors.centerIn: parent
        width: icon.size * 0.4
        height: width
        opacity: icon.badge.kind === "none" ? 0 : icon.badge.opacity
        Behavior on opacity { NumberAnimation { id: badgeFade; duration: 250 } }
        transform: Translate { id: shakeOffset }

        PairingSymbol {
            objectName: "badgeSymbol"
            anchors.fill: parent
            visible: icon.badge.kind === "symbol"
            symbol: icon.badge.symbol
            color: icon.primary
        }
        Spinner {
            objectName: "badgeProgress"
            anchors.centerIn: parent
            width: 12
            height: 12
            visible: icon.badge.kind === "progress"
        }
    }

    SequentialAnimation {
        id: shake
        NumberAnimation { target: shakeOffset; property: "x"; to: -4; duration: 50 }
        NumberAnimation { target: shakeOffset; property: "x"; to: 4; duration: 100 }
        NumberAnimation { target: shakeOffset; property: "x"; to: -3; duration: 100 }
        NumberAnimation { target: shakeOffset; property: "x"; to: 0; duration: 50 }
    }
    onBadgeChanged: if (badge.shakes) shake.restart()

    PairingSymbol {
        objectName: "drawOnCheckmark"
        anchors.centerIn: parent
        width: icon.size * 0.4
        height: width
        visible: icon.badge.hasDrawOnCheckmark
        symbol: "checkmark"
        color: icon.primary
        drawProgress: icon.badge.checkmarkDrawn ? 1 : 0
        Behavior on drawProgress { NumberAnimation { id: drawOn; duration: 400; easing.type: Easing.OutCubic } }
    }
}
