import QtQuick
import Wexlo.Ui

// The Batteries widget: the plain devices, then each group under its name,
// or the error text in their place. Extra large widgets lay the rows out in
// two columns; small ones use the compact rows. Rows that do not fit are cut.
Item {
    id: view
    // [{identifier, name, level, charging, actionable}]
    property var devices: []
    // [{name, devices: [...]}]
    property var deviceGroups: []
    property string errorMessage: ""
    property bool showPercentage: false
    // The desktop family: "small", "medium", "large", "extraLarge", "extraLargePortrait".
    property string family: "small"
    property bool redacted: false
    // A row's button was pressed; the owner runs its intent.
    signal rowActivated(string identifier)

    readonly property bool compact: family === "small"
    // Devices and group headers in drawing order.
    readonly property var items: {
        var list = devices.map(function (device) { return { header: "", device: device } })
        deviceGroups.forEach(function (group) {
            list.push({ header: group.name, device: null })
            group.devices.forEach(function (device) { list.push({ header: "", device: device }) })
        })
        return list
    }

    RedactableText {
        objectName: "errorMessage"
        visible: view.errorMessage !== ""
        anchors.centerIn: parent
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        textColor: Theme.secondaryLabel
        text: view.errorMessage
    }

    Grid {
        objectName: "rows"
        visible: view.errorMessage === ""
        anchors.fill: parent
        clip: true
        columns: view.family === "extraLarge" ? 2 : 1
        columnSpacing: 16
        rowSpacing: view.compact ? 4 : 6
        readonly property real cellWidth: (width - (columns - 1) * columnSpacing) / columns

        Repeater {
            model: view.items
            delegate: Loader {
                width: parent.cellWidth
                sourceComponent: modelData.device ? rowComponent : headerComponent
                property var item: modelData
            }
        }
    }

    Component {
        id: headerComponent
        RedactableText {
            objectName: "groupName"
            text: item.header
            font: Theme.caption
            textColor: Theme.secondaryLabel
            redacted: view.redacted
        }
    }
    Component {
        id: rowComponent
        BatteriesWidgetDeviceRow {
            device: item.device
            showPercentage: view.showPercentage
            compact: view.compact
            redacted: view.redacted
            onActivated: view.rowActivated(item.device.identifier)
        }
    }
}
