import QtQuick
import Wexlo.Ui

// The current step's view, by the step's identifier; `screen` is the C++
// UninstallScreen.
Item {
    id: root
    implicitWidth: 460
    implicitHeight: 500

    Loader {
        anchors.fill: parent
        sourceComponent: screen.stepID === "UninstallIntroStep" ? intro
                       : screen.stepID === "UninstallProgressStep" ? progress : missing
    }
    Component { id: intro; UninstallIntroStepView {} }
    Component { id: progress; UninstallProgressStepView {} }
    Component {
        id: missing
        PlainText {
            objectName: "missingViewBuilder"
            text: "Missing view builder for " + screen.stepID
            color: "red"
        }
    }
}
