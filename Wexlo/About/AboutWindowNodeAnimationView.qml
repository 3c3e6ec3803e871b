import QtQuick
import Qt5Compat.GraphicalEffects
import Wexlo.About

// The live picture behind the about window's icon: one node per advertiser
// around the hero, spinning once every 10 s, turned and tilted with the
// head pose, blurred over a faint blue ground. It connects the model's
// provider while on screen.
Item {
    id: root

    // An AboutWindowNodeAnimationViewModelAdapter.
    required property var viewModel
    // An AboutWindowAnimationClock: the time every animation reads.
    required property var clock
    property bool darkScheme: false
    property real maxPoseRotationAngleX: 90
    property real maxPoseRotationAngleY: 180
    property real blurRadius: 50
    // FastBlur needs shaders; the software backend has none, and there each
    // node draws one soft edge, half the blur's radius wide: the software
    // renderer pays for every pixel of a translucent circle, and three edges
    // out to the full radius made a frame about 7x one without (this one
    // about 2.5x).
    readonly property bool shaderBlur: blurRadius > 0 && GraphicsInfo.api !== GraphicsInfo.Software
    readonly property color systemBlue: darkScheme ? "#0A84FF" : "#007AFF"

    // Overlay (dark) and plus-darker (light) have no Qt Quick blend mode:
    // plain layering at the same opacities is the nearest.
    opacity: darkScheme ? 0.9 : 0.8

    function showing(shown) {
        if (shown) viewModel.connectProvider()
        else viewModel.disconnectProvider()
    }
    Component.onCompleted: if (visible) showing(true)
    Component.onDestruction: showing(false)
    onVisibleChanged: showing(visible)

    // The picture moves only while it is on screen (visible in a window shown
    // and not minimised) and holds a node: otherwise no frame would differ.
    Binding {
        target: root.clock
        property: "running"
        value: root.visible && root.Window.visibility !== Window.Hidden && root.Window.visibility !== Window.Minimized
               && nodeViews.count > 0
    }

    AboutWindowNodeAnimator {
        id: animator
        objectName: "animator"
        nodes: root.viewModel.nodes
        headPose: root.viewModel.headPose
        time: root.clock.time
        maxPoseRotationAngleX: root.maxPoseRotationAngleX
        maxPoseRotationAngleY: root.maxPoseRotationAngleY
    }

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        color: root.systemBlue
        opacity: 0.1
    }

    // The blur's source (FastBlur hides it while it shows it blurred).
    Item {
        id: picture
        anchors.fill: parent

        Item {
            objectName: "turningPicture"
            anchors.fill: parent
            transform: [
                Rotation {
                    objectName: "spin"
                    origin.x: picture.width / 2
                    origin.y: picture.height / 2
                    angle: animator.spinAngle
                },
                Rotation {
                    objectName: "turn"
                    origin.x: picture.width / 2
                    origin.y: picture.height / 2
                    axis { x: 0; y: 1; z: 0 }
                    angle: animator.turnAngle
                },
                Rotation {
                    objectName: "tilt"
                    origin.x: picture.width / 2
                    origin.y: picture.height / 2
                    axis { x: 1; y: 0; z: 0 }
                    angle: animator.tiltAngle
                }
            ]

            Repeater {
                id: nodeViews
                model: animator
                delegate: AboutWindowNodeView {
                    tint: root.systemBlue
                    softEdge: root.shaderBlur ? 0 : root.blurRadius / 2
                }
            }
        }
    }

    FastBlur {
        id: blur
        objectName: "blur"
        anchors.fill: picture
        source: picture
        radius: root.blurRadius
        transparentBorder: true
        visible: root.shaderBlur
    }
}
