import QtQuick
import QtQuick.Shapes
import Wexlo.About

// One circle on the orbit: radius `size` of the larger side, centred
// `orbitRadius` of it from the left edge at mid height, turned by `angle`
// radians about the item's centre.
Shape {
    id: satellite
    property real size: 0.055
    property real orbitRadius: 0.8
    property real angle: 0
    property color fillColor: "white"
    readonly property var circle: AboutWindowIconGeometry.satellite(Qt.rect(0, 0, width, height), size, orbitRadius, angle)
    // Presses count on the filled circle only.
    containsMode: Shape.FillContains

    ShapePath {
        fillColor: satellite.fillColor
        strokeColor: "transparent"
        PathAngleArc {
            centerX: satellite.circle.centerX; centerY: satellite.circle.centerY
            radiusX: satellite.circle.radius; radiusY: satellite.circle.radius
            startAngle: 0; sweepAngle: 360
        }
    }
}
