import QtQuick
import Wexlo.Ui

// One battery level as a bar: red at 20 % or less, green while charging.
// A level below 0 means the device reports none: an empty track.
Item {
    id: bar
    property real level: -1
    property bool charging: false
    property bool redacted: false

    implicitWidth: 40
    implicitHeight: 6

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(0.5, 0.5, 0.5, 0.25)
    }
    Rectangle {
        objectName: "batteryFill"
        visible: !bar.redacted && bar.level >= 0
        width: Math.max(height, parent.width * Math.min(Math.max(bar.level, 0), 1))
        height: parent.height
        radius: height / 2
        color: bar.charging ? "#34c759" : (bar.level <= 0.2 ? "#ff3b30" : Theme.label)
    }
}
