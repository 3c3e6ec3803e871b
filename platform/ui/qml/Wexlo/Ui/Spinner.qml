import QtQuick
import QtQuick.Controls

// The small activity indicator; it spins only while visible in a window
// that is shown and not minimised.
BusyIndicator {
    implicitWidth: 16
    implicitHeight: 16
    padding: 0
    running: visible && Window.visibility !== Window.Hidden && Window.visibility !== Window.Minimized
}
