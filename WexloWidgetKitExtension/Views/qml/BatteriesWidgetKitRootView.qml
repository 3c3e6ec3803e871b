import QtQuick
import WexUI.Widgets

// One Batteries entry: WexUI's content view over the "WidgetBackground"
// colour at the root view's opacity, redacted for the placeholder.
Item {
    id: root
    // {devices, deviceGroups, errorMessage, showPercentage}
    property var widgetData: ({ devices: [], deviceGroups: [], errorMessage: "", showPercentage: false })
    property string desktopWidgetFamily: "small"
    property bool isWidgetKitEntry: true
    property bool redacted: false
    property color widgetBackground: "#f5f5f7"
    property real backgroundOpacity: 0.8
    signal rowActivated(string identifier)
    // A right click asks for the widget's configuration.
    signal configurationRequested()

    Rectangle {
        objectName: "containerBackground"
        anchors.fill: parent
        radius: 20
        color: root.widgetBackground
        opacity: root.backgroundOpacity
    }
    BatteriesWidgetV2ContentView {
        objectName: "content"
        anchors { fill: parent; margins: 16 }
        devices: root.widgetData.devices
        deviceGroups: root.widgetData.deviceGroups
        errorMessage: root.widgetData.errorMessage
        showPercentage: root.widgetData.showPercentage
        family: root.desktopWidgetFamily
        redacted: root.redacted
        onRowActivated: function (identifier) { root.rowActivated(identifier) }
    }

    MouseArea {
        objectName: "configurationArea"
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: root.configurationRequested()
    }
}
