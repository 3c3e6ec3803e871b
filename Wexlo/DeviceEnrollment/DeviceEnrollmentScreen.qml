import QtQuick
import Wexlo.Ui
import Wexlo.DeviceEnrollment
import Wexlo.Onboarding
import Wexlo.MacEnrollment

// The enrollment window's content: the current step's view by the step's
// exact class, 460 wide. `screen` is the C++ DeviceEnrollmentScreen.
Item {
    id: root
    implicitWidth: 460
    implicitHeight: 500

    Rectangle {
        anchors.fill: parent
        color: Theme.windowBackground
    }

    OnboardingConfettiViewModifier {
        objectName: "confetti"
        anchors.fill: parent
        enabled: screen.shouldThrowConfetti
        amount: 0   // small

        Loader {
            id: loader
            objectName: "stepView"
            opacity: screen.helperOverlayReason === "" ? 1 : 0
            width: root.width
            height: root.height - 16 - accessory.height
            y: 16
            sourceComponent: screen.stepKind === "intro" ? intro
                           : screen.stepKind === "removed" ? removed
                           : screen.stepKind === "headsetRedirect" ? headsetRedirect
                           : screen.stepKind === "accessoryRedirect" ? accessoryRedirect
                           : screen.stepKind === "mobileList" ? mobileList
                           : screen.stepKind === "mobilePairing" ? mobilePairing
                           : screen.stepKind === "mac" ? mac
                           : screen.stepKind === "" ? null : missing
        }
    }

    // Over the step while the helper cannot serve it.
    Loader {
        objectName: "helperOverlay"
        anchors.fill: parent
        active: screen.helperOverlayReason !== ""
        source: screen.helperOverlayView
        onLoaded: item.reason = Qt.binding(() => screen.helperOverlayReason)
    }

    // Behind the accessory and along the bar, for steps whose view scrolls
    // under it.
    ThinMaterial {
        id: backdrop
        objectName: "headerBackdrop"
        visible: screen.wantsSafeAreaBackdrop
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: accessory.height + 12
        radius: 0
    }

    // Above the window's bar, for the one step that has an accessory.
    Loader {
        id: accessory
        objectName: "accessory"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: item ? item.implicitHeight : 0
        source: screen.accessoryView
    }

    Component {
        id: intro
        DeviceEnrollmentIntroStepView {
            objectName: "introStepView"
            rows: screen.typeRows
            onChosen: (index) => screen.chooseType(index)
        }
    }
    Component {
        id: removed
        DeviceEnrollmentIgnoredDevicesStepView {
            objectName: "ignoredDevicesStepView"
            rows: screen.removedRows
            rowsEnabled: screen.removedRowsEnabled
            restoreHint: screen.restoreHint
            onRestore: (index) => screen.restoreDevice(index)
        }
    }
    Component {
        id: headsetRedirect
        DeviceEnrollmentSystemSettingsRedirectView {
            objectName: "headsetRedirectView"
            message: screen.redirectMessage
            secondaryMessage: screen.redirectHint
            pairedCaption: screen.pairedCaption
            pairedRows: screen.pairedRows
        }
    }
    Component {
        id: accessoryRedirect
        DeviceEnrollmentSystemSettingsRedirectView {
            objectName: "accessoryRedirectView"
            message: screen.redirectMessage
            pairedCaption: screen.pairedCaption
            pairedRows: screen.pairedRows
        }
    }
    Component {
        id: mobileList
        DeviceEnrollmentPairMobileDeviceStepView {
            objectName: "mobileListView"
            rows: screen.mobile.rows
            onPicked: (index) => screen.mobile.pick(index)
        }
    }
    Component {
        id: mobilePairing
        DeviceEnrollmentPairMobileDevicePairingView {
            objectName: "mobilePairingView"
            model: screen.mobile
        }
    }
    Component {
        id: mac
        // Its status block stands at its bottom and does not scroll: it ends
        // above the strip along the bar, which would cover the message.
        Item {
            DeviceEnrollmentPairMacDeviceStepView {
                objectName: "macStepView"
                anchors.fill: parent
                anchors.bottomMargin: screen.wantsSafeAreaBackdrop ? backdrop.height - accessory.height : 0
                model: screen.macStepModel
            }
        }
    }
    Component {
        id: missing
        Item {
            PlainText {
                objectName: "missingView"
                anchors.centerIn: parent
                color: "red"
                text: "Missing view builder for " + screen.stepID
            }
        }
    }
}
