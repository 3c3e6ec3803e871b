import QtQuick
import Wexlo.Ui

// A round close button over the top-leading corner of what it covers (it
// fills that item). Hidden: neither shown nor pressable. Pressed: `action`
// when given, otherwise the window it stands in closes.
Item {
    id: overlay

    property bool hidden: false
    // The default label, read by accessibility.
    property string label: "Close"
    property var action: null

    Rectangle {
        id: button
        objectName: "simpleCloseButton"
        x: 14
        y: 14
        width: 22
        height: 22
        radius: width / 2
        visible: !overlay.hidden
        color: mouse.pressed ? Qt.rgba(0, 0, 0, 0.25) : Qt.rgba(0, 0, 0, 0.12)
        Accessible.role: Accessible.Button
        Accessible.name: overlay.label

        // The cross: two thin bars.
        Repeater {
            model: [45, -45]
            Rectangle {
                required property var modelData
                anchors.centerIn: parent
                width: 10
                height: 1.5
                radius: 0.75
                rotation: modelData
                color: Theme.secondaryLabel
            }
        }

        MouseArea {
            id: mouse
            anchors.fill: parent
            enabled: !overlay.hidden
            onClicked: {
                if (overlay.action) overlay.action()
                else if (overlay.Window.window) overlay.Window.window.close()
            }
        }
    }
}
