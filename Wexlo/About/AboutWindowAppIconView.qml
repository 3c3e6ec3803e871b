import QtQuick
import QtQuick.Shapes
import Wexlo.Ui
import Wexlo.About

// The glass icon: a tinted glass ring about the centre and three satellites
// on an orbit around it, each of which can be pulled off its orbit. Until
// revealed it is small (a fifth of its side, scaled to half) and empty.
Item {
    id: icon

    property bool revealed: false
    // An AboutWindowContentModel: the satellites' clock and haptics.
    property var environment: null
    property int animationDuration: 350

    readonly property color glassTint: Qt.rgba(0, 0.478, 1, 0.7)
    // The side the shapes and the physics refer to.
    readonly property real side: Math.max(width, height) * (revealed ? 1.0 : 0.2)

    scale: revealed ? 1.0 : 0.5
    Behavior on scale { enabled: icon.animationDuration > 0; NumberAnimation { duration: icon.animationDuration; easing.type: Easing.InOutQuad } }

    GlassContainer {
        anchors.centerIn: parent
        width: icon.side
        height: icon.side
        spacing: 0.11 * icon.side
        visible: icon.revealed

        // The ring, 0.2 of the side, its hole half its size.
        DonutShape {
            objectName: "ring"
            anchors.centerIn: parent
            width: icon.side * 0.2
            height: icon.side * 0.2
            holeSize: 0.5
            fillColor: icon.glassTint
        }
        Repeater {
            // −30°, 90° and 170°; angles turn clockwise on screen.
            model: [-Math.PI / 6, Math.PI / 2, 2.9670597283903604]
            delegate: Satellite {
                required property var modelData
                anchors.fill: parent
                angle: modelData
            }
        }
    }

    component Satellite: Item {
        id: satellite
        property real angle: 0
        objectName: "satellite"

        AboutWindowSatelliteDrag {
            id: drag
            angle: satellite.angle
            maxDimension: icon.side
            environment: icon.environment
        }

        SatelliteShape {
            id: shape
            width: satellite.width
            height: satellite.height
            size: 0.055 * drag.sizeMultiplier
            orbitRadius: 0.8
            angle: satellite.angle
            fillColor: icon.glassTint
            x: drag.offsetX
            y: drag.offsetY
            Behavior on size { enabled: icon.animationDuration > 0 && !drag.dragging; SpringAnimation { spring: 4; damping: 0.6 } }
            Behavior on x { enabled: icon.animationDuration > 0 && !drag.dragging; SpringAnimation { spring: 4; damping: 0.5 } }
            Behavior on y { enabled: icon.animationDuration > 0 && !drag.dragging; SpringAnimation { spring: 4; damping: 0.5 } }
        }

        // Presses count only on the satellite's own circle.
        MouseArea {
            anchors.fill: shape
            containmentMask: shape
            property point pressedAt
            onPressed: (mouse) => { pressedAt = Qt.point(mouse.x, mouse.y); drag.update(0, 0) }
            onPositionChanged: (mouse) => drag.update(mouse.x - pressedAt.x, mouse.y - pressedAt.y)
            onReleased: drag.end()
            onCanceled: drag.end()
        }
    }
}
