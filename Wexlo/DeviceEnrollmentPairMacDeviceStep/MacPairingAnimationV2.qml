import QtQuick
import Wexlo.MacEnrollment.Picture

// The Mac pairing picture: a computer inside a soft ring. The base state
// shows the ring quiet; "Success" turns it green with a check mark. The
// named items are the ones the view dresses: previewBackground (a stand-in
// backdrop for previews), container and its deviceIcon.
Item {
    id: root
    width: 280
    height: 280

    Rectangle {
        objectName: "previewBackground"
        anchors.fill: parent
        color: "#d8d8dc"
    }
    Rectangle {
        id: ring
        objectName: "ring"
        anchors.centerIn: parent
        width: 150
        height: 150
        radius: 75
        color: "transparent"
        border.width: 3
        border.color: "#c7c7cc"
    }
    Item {
        objectName: "container"
        anchors.centerIn: parent
        width: 96
        height: 96
        MacPictureItem {
            objectName: "deviceIcon"
            anchors.fill: parent
        }
    }
    Rectangle {
        id: badge
        objectName: "successBadge"
        x: ring.x + ring.width - width - 4
        y: ring.y + ring.height - height - 4
        width: 32
        height: 32
        radius: 16
        color: "#34c759"
        opacity: 0
        // A check mark of two strokes.
        Rectangle { x: 8; y: 16; width: 9; height: 3; radius: 1.5; rotation: 45; color: "white"; antialiasing: true }
        Rectangle { x: 12; y: 13; width: 15; height: 3; radius: 1.5; rotation: -50; color: "white"; antialiasing: true }
    }

    states: State {
        name: "Success"
        PropertyChanges { target: ring; border.color: "#34c759" }
        PropertyChanges { target: badge; opacity: 1 }
    }
}
