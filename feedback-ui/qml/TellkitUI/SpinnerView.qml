import QtQuick
import Wexlo.Ui

// The small running indicator. It is made once with the view and keeps
// running while shown: changes of the surroundings (size, position, parent)
// never make a new one or restart it.
Item {
    implicitWidth: indicator.implicitWidth
    implicitHeight: indicator.implicitHeight
    Spinner {
        id: indicator
        objectName: "spinnerIndicator"
        anchors.centerIn: parent
    }
}
