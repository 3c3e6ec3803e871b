import QtQuick

// The artwork behind the about window's glass icon: a soft disc and two
// rings that breathe slowly. The backdrop sizes this root to itself and
// keeps "ring1" and "ring2" circular.
Item {
    id: backdrop

    Rectangle {
        anchors.centerIn: parent
        width: parent.width * 0.42
        height: width
        radius: width / 2
        gradient: Gradient {
            GradientStop { position: 0; color: "#5ac8fa" }
            GradientStop { position: 1; color: "#007aff" }
        }
    }
    Rectangle {
        objectName: "ring1"
        anchors.centerIn: parent
        width: parent.width * 0.62
        height: parent.height * 0.62
        color: "transparent"
        border.width: 2
        border.color: Qt.rgba(0, 0.478, 1, 0.35)
    }
    Rectangle {
        objectName: "ring2"
        anchors.centerIn: parent
        width: parent.width * 0.82
        height: parent.height * 0.82
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(0, 0.478, 1, 0.2)
    }
}
