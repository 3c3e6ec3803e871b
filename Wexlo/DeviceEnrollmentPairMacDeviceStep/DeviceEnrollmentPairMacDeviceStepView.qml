import QtQuick
import Wexlo.Ui

// The Mac pairing step: this computer's picture, and at the bottom the
// status block of the pairing. `model` is a
// DeviceEnrollmentPairMacDeviceStepViewModel; showing the view starts
// discovery and the request alerts, taking it away stops discovery.
Item {
    id: root
    property var model
    // The status block's cross-fade when the phase or the candidate changes
    // (0 in pictures).
    property int transitionDuration: 250

    Component.onCompleted: if (model) model.appear()
    Component.onDestruction: if (model) model.disappear()

    // The picture between two flexible spaces, above a 70-point clearance.
    Item {
        id: background
        anchors.fill: parent
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.bottomMargin: 8

        Item {
            width: parent.width
            height: 100
            y: (parent.height - 70 - height) / 2
            MacEnrollmentDeviceAnimationView {
                objectName: "deviceAnimation"
                anchors.centerIn: parent
                height: 280
                width: 280
                success: root.model ? root.model.success : false
                picture: root.model ? root.model.hostPicture : undefined
            }
        }
    }

    PhaseStatusView {
        id: status
        objectName: "phaseStatus"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.bottomMargin: 8
        mark: root.model ? root.model.mark : ""
        title: root.model ? root.model.title : ""
        message: root.model ? root.model.message : ""
        tone: root.model ? root.model.tone : ""
        codeLine: root.model ? root.model.codeLine : ""

        // Each new state hash replaces the block.
        property string shownHash: root.model ? root.model.stateHash : ""
        onShownHashChanged: if (root.transitionDuration > 0) replace.restart()
        NumberAnimation on opacity {
            id: replace
            running: false
            from: 0
            to: 1
            duration: root.transitionDuration
        }
    }
}
