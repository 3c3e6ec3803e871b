import QtQuick
import QtQuick.Shapes
import Wexlo.About

// A ring about the item's centre: a circle as large as the item's larger
// side, less one `holeSize` times that (non-zero fill; the outer circle runs
// clockwise, the inner counter-clockwise).
Shape {
    id: donut
    property real holeSize: 0.5
    property color fillColor: "white"
    readonly property var circles: AboutWindowIconGeometry.donut(Qt.rect(0, 0, width, height), holeSize)

    ShapePath {
        fillRule: ShapePath.WindingFill
        fillColor: donut.fillColor
        strokeColor: "transparent"
        PathAngleArc {
            centerX: donut.circles.outer.centerX; centerY: donut.circles.outer.centerY
            radiusX: donut.circles.outer.radius; radiusY: donut.circles.outer.radius
            startAngle: 0; sweepAngle: 360
        }
        PathMove { x: donut.circles.inner.centerX + donut.circles.inner.radius; y: donut.circles.inner.centerY }
        PathAngleArc {
            moveToStart: false
            centerX: donut.circles.inner.centerX; centerY: donut.circles.inner.centerY
            radiusX: donut.circles.inner.radius; radiusY: donut.circles.inner.radius
            startAngle: 0; sweepAngle: -360
        }
    }
}
