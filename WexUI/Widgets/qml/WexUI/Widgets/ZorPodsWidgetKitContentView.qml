import QtQuick
import QtQuick.Shapes
import Wexlo.Ui

// One headset: its artwork (else a symbol), its name, and a ring per
// battery part. With the noise-cancellation control, medium and larger
// families also offer one button per listening mode, the current one marked.
// Names are plain text; a placeholder draws grey boxes and empty rings.
Item {
    id: view
    property string name: ""
    // A file URL, or empty for the symbol.
    property string artwork: ""
    // [{part: "Left", level: 0 to 1 or -1, charging}]
    property var batteries: []
    // [{mode: raw value, title}]
    property var listeningModes: []
    // The current mode's raw value, -1 when unknown.
    property int currentListeningMode: -1
    property string family: "small"
    // "noiseCancellation" or "none" (zorPodsWidgetControl).
    property string control: "noiseCancellation"
    property bool redacted: false
    signal listeningModeChosen(int mode)

    readonly property bool showsControl: control === "noiseCancellation" && family !== "small"

    Row {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        spacing: 8
        Item {
            width: 44
            height: 44
            Image {
                objectName: "artwork"
                anchors.fill: parent
                visible: view.artwork !== "" && !view.redacted
                source: view.artwork
                fillMode: Image.PreserveAspectFit
                asynchronous: false
            }
            Rectangle {
                objectName: "symbol"
                anchors.fill: parent
                visible: view.artwork === "" || view.redacted
                radius: width / 2
                color: Qt.rgba(0.5, 0.5, 0.5, 0.25)
                Rectangle {
                    anchors.centerIn: parent
                    width: 18; height: 22; radius: 9
                    color: "transparent"
                    border.color: Theme.label
                    border.width: 3
                }
            }
        }
        RedactableText {
            objectName: "name"
            width: parent.width - 52
            anchors.verticalCenter: parent.verticalCenter
            text: view.name
            font: Theme.headline
            elide: Text.ElideRight
            redacted: view.redacted
        }
    }

    Row {
        objectName: "batteries"
        anchors { left: parent.left; top: header.bottom; topMargin: 12 }
        spacing: 12
        Repeater {
            model: view.batteries
            delegate: Column {
                spacing: 4
                // The track, and the level as an arc from the top, clockwise.
                Shape {
                    id: ring
                    objectName: "batteryRing"
                    width: 36; height: 36
                    readonly property real level: view.redacted ? -1 : modelData.level
                    readonly property bool charging: modelData.charging
                    ShapePath {
                        strokeWidth: 4
                        strokeColor: Qt.rgba(0.5, 0.5, 0.5, 0.25)
                        fillColor: "transparent"
                        PathAngleArc { centerX: 18; centerY: 18; radiusX: 15; radiusY: 15; startAngle: 0; sweepAngle: 360 }
                    }
                    ShapePath {
                        strokeWidth: 4
                        strokeColor: ring.level < 0 ? "transparent"
                                     : (ring.charging ? "#34c759" : (ring.level <= 0.2 ? "#ff3b30" : Theme.label))
                        fillColor: "transparent"
                        capStyle: ShapePath.FlatCap
                        PathAngleArc {
                            centerX: 18; centerY: 18; radiusX: 15; radiusY: 15; startAngle: -90
                            sweepAngle: 360 * Math.min(Math.max(ring.level, 0), 1)
                        }
                    }
                }
                RedactableText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: modelData.part !== ""
                    text: modelData.part
                    font: Theme.caption
                    redacted: view.redacted
                }
            }
        }
    }

    Row {
        objectName: "listeningModes"
        visible: view.showsControl
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom }
        spacing: 6
        Repeater {
            model: view.showsControl ? view.listeningModes : []
            delegate: Rectangle {
                objectName: "listeningMode" + modelData.mode
                readonly property bool current: modelData.mode === view.currentListeningMode
                width: Math.max(label.implicitWidth + 16, 56)
                height: 28
                radius: 14
                color: current && !view.redacted ? Theme.accent : Qt.rgba(0.5, 0.5, 0.5, 0.2)
                RedactableText {
                    id: label
                    anchors.centerIn: parent
                    text: modelData.title
                    font: Theme.caption
                    textColor: parent.current ? "#ffffff" : Theme.label
                    redacted: view.redacted
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !view.redacted
                    onClicked: view.listeningModeChosen(modelData.mode)
                }
            }
        }
    }
}
