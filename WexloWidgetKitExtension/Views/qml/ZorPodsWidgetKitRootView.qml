import QtQuick
import WexUI.Widgets

// One headset widget entry: WexUI's content view with the environment values
// it reads, over the "WidgetBackground" colour at 0.8, redacted for a
// placeholder. Taps reach the content only when hit testing is allowed.
Item {
    id: root
    // {name, artwork, batteries, listeningModes, currentListeningMode}
    property var device: ({ name: "", artwork: "", batteries: [], listeningModes: [], currentListeningMode: -1 })
    property string desktopWidgetFamily: "small"
    property bool isWidgetKitEntry: true
    property bool widgetIsPlaceholder: false
    property string zorPodsWidgetControl: "noiseCancellation"
    property bool redacted: false
    property bool allowsHitTesting: true
    property color widgetBackground: "#f5f5f7"
    property real backgroundOpacity: 0.8
    signal listeningModeChosen(int mode)
    // A right click asks for the widget's configuration.
    signal configurationRequested()

    Rectangle {
        objectName: "containerBackground"
        anchors.fill: parent
        radius: 20
        color: root.widgetBackground
        opacity: root.backgroundOpacity
    }
    ZorPodsWidgetKitContentView {
        objectName: "content"
        anchors { fill: parent; margins: 16 }
        enabled: root.allowsHitTesting
        name: root.device.name
        artwork: root.device.artwork
        batteries: root.device.batteries
        listeningModes: root.device.listeningModes
        currentListeningMode: root.device.currentListeningMode
        family: root.desktopWidgetFamily
        control: root.zorPodsWidgetControl
        redacted: root.redacted
        onListeningModeChosen: function (mode) { root.listeningModeChosen(mode) }
    }

    MouseArea {
        objectName: "configurationArea"
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: root.configurationRequested()
    }
}
