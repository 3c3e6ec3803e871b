import QtQuick
import Wexlo.Ui
import Wexlo.Onboarding

// The onboarding window's content: the current step's view by the step's
// exact class, 460 wide; a step that wants it scrolls. `screen` is the C++
// AppOnboardingScreen.
Item {
    id: root
    implicitWidth: 460
    implicitHeight: 500

    Flickable {
        id: scroller
        anchors.fill: parent
        clip: true
        interactive: screen.scrollable && contentHeight > height
        contentWidth: width
        contentHeight: Math.max(height, loader.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds

        Loader {
            id: loader
            objectName: "stepView"
            width: scroller.width
            height: Math.max(scroller.height, implicitHeight)
            focus: true
            sourceComponent: screen.stepKind === "intro" ? intro
                           : screen.stepKind === "permissions" ? permissions
                           : screen.stepKind === "install" ? install
                           : screen.stepKind === "analytics" ? analytics
                           : screen.stepKind === "" ? null : missing
        }
    }

    Component {
        id: intro
        AppOnboardingIntroStepView {
            objectName: "introStepView"
            step: screen.introModel
            revealDuration: screen.animations ? 700 : 0
            heroSweeps: screen.animations
        }
    }
    Component {
        id: permissions
        Item {
            implicitHeight: view.implicitHeight + 24
            AppOnboardingPermissionsStepView {
                id: view
                objectName: "permissionsStepView"
                x: 20
                y: 12
                width: parent.width - 40
                step: screen.permissionList
                transitionDuration: screen.animations ? 180 : 0
            }
        }
    }
    Component {
        id: install
        Item {
            implicitHeight: view.implicitHeight + 24
            AppOnboardingInstallStepView {
                id: view
                objectName: "installStepView"
                x: 24
                y: 12
                width: parent.width - 48
                message: screen.installMessage
            }
        }
    }
    Component {
        id: analytics
        Item {
            implicitHeight: view.implicitHeight + 24
            AppOnboardingAnalyticsStepView {
                id: view
                objectName: "analyticsStepView"
                x: 24
                y: 12
                width: parent.width - 48
                message: screen.analyticsMessage
            }
        }
    }
    Component {
        id: missing
        PlainText {
            objectName: "missingViewBuilder"
            text: "Missing view builder for " + screen.stepID
            color: "red"
        }
    }
}
