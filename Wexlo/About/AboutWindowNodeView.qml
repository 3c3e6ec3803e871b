import QtQuick

// One node of the live picture: a blue circle at its distance right of and
// above the centre, the whole frame turned to the node's angle about the
// centre, grown from and shrunk into the centre, brightened while
// highlighted. Every value comes from the animator's row at the current time.
Item {
    id: view

    required property string nodeId
    required property bool isHeroNode
    required property real diameter
    required property real distance
    required property real angle
    required property real nodeScale
    required property real nodeOpacity
    required property real highlight
    // The system blue of the colour scheme.
    property color tint: "#007AFF"
    // How far a soft edge spreads around the circle: the picture's blur
    // where the scene graph has none (the software backend), else 0.
    property real softEdge: 0

    objectName: "node-" + nodeId
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    opacity: nodeOpacity
    transform: [
        Scale {
            origin.x: view.width / 2
            origin.y: view.height / 2
            xScale: view.nodeScale
            yScale: view.nodeScale
        },
        Rotation {
            origin.x: view.width / 2
            origin.y: view.height / 2
            angle: view.angle
        }
    ]

    // The soft edge: a fainter, wider circle around the node.
    Rectangle {
        visible: view.softEdge > 0
        width: view.diameter + 2 * view.softEdge
        height: width
        radius: width / 2
        x: circle.x - view.softEdge
        y: circle.y - view.softEdge
        color: circle.color
        opacity: 0.25
    }

    Rectangle {
        id: circle
        objectName: "circle"
        readonly property real offset: view.isHeroNode ? 0 : view.distance
        width: view.diameter
        height: view.diameter
        radius: view.diameter / 2
        x: view.width / 2 + offset - width / 2
        y: view.height / 2 - offset - height / 2
        // Brightness and saturation raised while highlighted, as a tint
        // towards a light, saturated blue.
        color: Qt.tint(view.tint, Qt.rgba(0.55, 0.85, 1, 0.8 * view.highlight))
        // Overlapping circles add up in light: Qt Quick has no additive
        // blending, so they are layered with opacity instead.
        opacity: 0.7
    }
}
