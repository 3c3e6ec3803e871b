import QtQuick
import QtQuick.Controls
import Wexlo.Ui
import Wexlo.DeviceEnrollment
import Wexlo.DeviceIcons

// The mobile devices attached to the computer, one row per device (its
// picture, name and pairing state); rows come and go with an animation as
// devices are plugged in and unplugged. `rows` are the model's rows
// ({id, name, paired, stateText, iconKind}); a click sends picked(index).
Item {
    id: view
    property var rows: []
    signal picked(int index)

    component StateMiniView: PlainText {
        property bool paired
        font: Qt.font({ family: Theme.fontFamily, pixelSize: Theme.subheadline.pixelSize, weight: Font.Medium })
        color: paired ? "#34c759" : Theme.tertiaryLabel
    }

    component DeviceItem: Item {
        property var device
        implicitHeight: Math.max(22, name.implicitHeight)
        DeviceIconView {
            id: icon
            width: 22
            height: 22
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            kind: device.iconKind
            color: Theme.label
            Accessible.ignored: true
        }
        PlainText {
            id: name
            objectName: "deviceName"
            anchors.left: icon.right
            anchors.leftMargin: 4
            anchors.right: state.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            text: device.name
        }
        StateMiniView {
            id: state
            objectName: "pairingState"
            anchors.right: chevron.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            paired: device.paired
            text: device.stateText
        }
        PlainText {
            id: chevron
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            font: Theme.headline
            color: Theme.secondaryLabel
            text: "\u203A"
        }
    }

    // The rows as a model that changes row by row, so that only the rows
    // that come or go animate.
    ListModel { id: devices }
    function sync() {
        for (let i = devices.count - 1; i >= 0; --i) {
            if (!rows.some(row => row.id === devices.get(i).id)) devices.remove(i)
        }
        for (let i = 0; i < rows.length; ++i) {
            let found = -1
            for (let j = i; j < devices.count; ++j) {
                if (devices.get(j).id === rows[i].id) { found = j; break }
            }
            if (found < 0) devices.insert(i, rows[i])
            else {
                if (found !== i) devices.move(found, i, 1)
                devices.set(i, rows[i])
            }
        }
    }
    onRowsChanged: sync()
    Component.onCompleted: sync()

    ListView {
        id: list
        objectName: "mobileDeviceList"
        anchors.fill: parent
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        spacing: 8
        clip: true
        model: devices
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: DeviceEnrollmentItemButton {
            objectName: "mobileRow" + index
            width: list.width
            onClicked: view.picked(index)
            label: DeviceItem { device: model }
        }
        add: Transition {
            NumberAnimation { properties: "opacity"; from: 0; to: 1; duration: 350 }
        }
        remove: Transition {
            NumberAnimation { properties: "opacity"; to: 0; duration: 350 }
        }
        displaced: Transition {
            NumberAnimation { properties: "y"; duration: 350 }
        }
    }
}
