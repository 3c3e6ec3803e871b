import QtQuick
import Wexlo.Ui
import TellkitUI

// A still imitation of a login items list: the product's row, switched off,
// between two greyed placeholder rows, with a circle pulsing over the switch
// the user has to turn on. It takes no input (clicks and wheel are
// swallowed), never scrolls, and is hidden from accessibility.
Item {
    id: coaching
    objectName: "installApprovalCoachingView"
    property var musicIconSource
    property var wexloIconSource
    // Animated from 1.5 and 0 each time the view is made.
    property real clickScale: 1.5
    property real clickOpacity: 0
    // Whether the mark pulses (pictures of the sheet hold it still).
    property bool pulsing: true

    implicitHeight: 100
    clip: true
    Accessible.ignored: true

    // The form is 200 high; 100 of it shows, faded at both ends.
    Rectangle {
        id: form
        objectName: "coachingForm"
        width: parent.width
        height: 200
        anchors.verticalCenter: parent.verticalCenter
        radius: 10
        color: Theme.controlBackground

        Column {
            anchors.centerIn: parent
            width: parent.width - 20
            Repeater {
                model: [
                    { name: "Placeholder 1", on: true, redacted: true },
                    { name: "Wexlo.app", on: false, redacted: false },
                    { name: "Placeholder 2", on: true, redacted: true }
                ]
                delegate: Item {
                    required property var modelData
                    required property int index
                    width: parent.width
                    height: 48
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        Item {
                            width: 32
                            height: 32
                            AppIconView {
                                anchors.fill: parent
                                size: 32
                                visible: !modelData.redacted
                                source: index === 1 ? coaching.wexloIconSource : coaching.musicIconSource
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: 7
                                visible: modelData.redacted
                                color: Qt.rgba(0.8, 0.8, 0.8, 1)
                            }
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            // A redacted row shows grey bars in place of its texts.
                            PlainText {
                                id: nameText
                                text: modelData.name
                                color: modelData.redacted ? "transparent" : Theme.label
                                Accessible.ignored: true
                                Rectangle {
                                    anchors.fill: parent
                                    anchors.margins: 2
                                    radius: 3
                                    visible: modelData.redacted
                                    color: Qt.rgba(0.8, 0.8, 0.8, 1)
                                }
                            }
                            PlainText {
                                text: "1 item"
                                font: Theme.caption
                                Accessible.ignored: true
                                color: modelData.redacted ? "transparent" : Theme.secondaryLabel
                                Rectangle {
                                    anchors.fill: parent
                                    anchors.margins: 2
                                    radius: 3
                                    visible: modelData.redacted
                                    color: Qt.rgba(0.8, 0.8, 0.8, 1)
                                }
                            }
                        }
                    }
                    // A switch drawn, never a control: its value is fixed.
                    Rectangle {
                        id: toggle
                        objectName: "coachingToggle" + index
                        readonly property bool on: modelData.on
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 32
                        height: 18
                        radius: 9
                        color: modelData.redacted ? Qt.rgba(0.8, 0.8, 0.8, 1) : (on ? Theme.accent : Theme.separator)
                        Rectangle {
                            width: 14
                            height: 14
                            radius: 7
                            y: 2
                            x: toggle.on ? toggle.width - width - 2 : 2
                            color: "white"
                        }
                        Rectangle {
                            objectName: "coachingPulse"
                            visible: index === 1
                            anchors.centerIn: parent
                            width: 24
                            height: 24
                            radius: 12
                            color: Theme.accent
                            scale: coaching.clickScale
                            opacity: coaching.clickOpacity
                        }
                    }
                }
            }
        }
    }

    // Transparent at the edges, whole from 30 % to 70 % of the height.
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.windowBackground }
            GradientStop { position: 0.3; color: Qt.rgba(1, 1, 1, 0) }
            GradientStop { position: 0.7; color: Qt.rgba(1, 1, 1, 0) }
            GradientStop { position: 1.0; color: Theme.windowBackground }
        }
    }

    // Swallows every click and wheel turn over the list.
    MouseArea {
        objectName: "coachingInputShield"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        preventStealing: true
        onWheel: (wheel) => { wheel.accepted = true }
    }

    // Pulses only while on screen: visible in a window shown and not minimised.
    SequentialAnimation {
        running: coaching.pulsing && coaching.visible && coaching.Window.visibility !== Window.Hidden
                 && coaching.Window.visibility !== Window.Minimized
        PauseAnimation { duration: 1500 }
        SequentialAnimation {
            loops: Animation.Infinite
            ParallelAnimation {
                NumberAnimation { target: coaching; property: "clickScale"; to: 1.0; duration: 400; easing.type: Easing.InOutQuad }
                NumberAnimation { target: coaching; property: "clickOpacity"; to: 0.8; duration: 400; easing.type: Easing.InOutQuad }
            }
            ParallelAnimation {
                NumberAnimation { target: coaching; property: "clickScale"; to: 1.5; duration: 400; easing.type: Easing.InOutQuad }
                NumberAnimation { target: coaching; property: "clickOpacity"; to: 0; duration: 400; easing.type: Easing.InOutQuad }
            }
        }
    }
}
