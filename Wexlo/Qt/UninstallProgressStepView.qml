import QtQuick
import Wexlo.Ui

// A small spinner while the tasks run.
Item {
    objectName: "uninstallProgressStepView"
    Spinner {
        objectName: "uninstallSpinner"
        anchors.centerIn: parent
    }
}
