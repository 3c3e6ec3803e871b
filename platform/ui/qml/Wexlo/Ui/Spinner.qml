import QtQuick
import QtQuick.Controls

// The small activity indicator; it spins only while visible.
BusyIndicator {
    implicitWidth: 16
    implicitHeight: 16
    padding: 0
    running: visible
}
