import QtQuick
import Wexlo.Ui

// One device row of the Batteries widget: the name with its part, the
// battery bar and, when asked, the percentage. The whole row is the
// button; an inert row takes no clicks.
Item {
    id: row
    // {identifier, name, level (0...1, or -1 for none), charging, actionable}
    property var device: ({})
    property bool showPercentage: false
    property bool compact: false
    property bool redacted: false
    signal activated()

    implicitHeight: compact ? 30 : 36

    RedactableText {
        id: name
        objectName: "deviceName"
        anchors { left: parent.left; right: percentage.visible ? percentage.left : parent.right; top: parent.top; rightMargin: 4 }
        text: row.device.name || ""
        font: row.compact ? Theme.caption : Theme.subheadline
        redacted: row.redacted
    }
    RedactableText {
        id: percentage
        objectName: "percentage"
        visible: row.showPercentage && row.device.level >= 0
        anchors { right: parent.right; top: parent.top }
        text: Math.round(row.device.level * 100) + "%"
        font: row.compact ? Theme.caption : Theme.subheadline
        redacted: row.redacted
    }
    BatteryBar {
        anchors { left: parent.left; right: parent.right; top: name.bottom; topMargin: 4 }
        level: row.device.level === undefined ? -1 : row.device.level
        charging: !!row.device.charging
        redacted: row.redacted
    }
    MouseArea {
        objectName: "rowButton:" + (row.device.identifier || "")
        anchors.fill: parent
        enabled: !!row.device.actionable && !row.redacted
        onClicked: row.activated()
    }
}
