import QtQuick
import Wexlo.Onboarding.Confetti

// Confetti around the content it wraps: the base and background layers
// behind it, the foreground layer over it, all three from one package.
// The confetti takes no clicks; the content beneath gets them.
//
//   OnboardingConfettiViewModifier {
//       enabled: flow.showsConfetti
//       amount: 0                                   // small
//       reduceMotion: accessibility.reduceMotion    // platform::display::AccessibilitySettings
//       EnrollmentContent { }
//   }
Item {
    id: modifier
    property bool enabled: false
    // A ConfettiAmount position: 0 small, 1 regular, 2 large, 3 overkill.
    property int amount: 1
    property bool reduceMotion: false
    // The package file (tests); default: the application's.
    property alias packageSource: sharedPackage.source
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    OnboardingConfettiPackage { id: sharedPackage }

    Item {
        objectName: "confettiBehind"
        anchors.fill: parent
        OnboardingConfettiComponentView {
            objectName: "confettiBase"
            anchors.fill: parent
            enabled: modifier.enabled
            reduceMotion: modifier.reduceMotion
            amount: modifier.amount
            component: 0
            confettiPackage: sharedPackage
        }
        OnboardingConfettiComponentView {
            objectName: "confettiBackground"
            anchors.fill: parent
            enabled: modifier.enabled
            reduceMotion: modifier.reduceMotion
            amount: modifier.amount
            component: 1
            confettiPackage: sharedPackage
        }
    }
    Item {
        id: holder
        anchors.fill: parent
    }
    OnboardingConfettiComponentView {
        objectName: "confettiForeground"
        anchors.fill: parent
        enabled: modifier.enabled
        reduceMotion: modifier.reduceMotion
        amount: modifier.amount
        component: 2
        confettiPackage: sharedPackage
    }
}
