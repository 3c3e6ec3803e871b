import QtQuick
import QtQuick.Controls
import Wexlo.Ui

// The banner under a row's header: the status's message (plain text: error
// texts come from outside), for a failure its recovery suggestion, and
// where the status asks for it and a settings page can be opened, the
// "Open Settings" button.
Rectangle {
    id: banner
    property var status
    property var permission
    property real padding: 12
    property color fillStyle
    property color lineStyle

    height: Math.max(texts.implicitHeight, button.visible ? button.height : 0) + 2 * padding
    color: fillStyle

    Rectangle {
        width: parent.width
        height: 1
        color: banner.lineStyle
    }
    Column {
        id: texts
        x: banner.padding
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 2 * banner.padding - (button.visible ? button.width + 8 : 0)
        spacing: 2
        PlainText {
            objectName: "bannerMessage"
            width: parent.width
            text: banner.status.bannerMessage
            font: Qt.font({ family: Theme.fontFamily, pixelSize: Theme.headline.pixelSize, weight: Font.Medium })
            color: Theme.secondaryLabel
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
        }
        PlainText {
            objectName: "bannerDetail"
            visible: text !== ""
            width: parent.width
            text: banner.status.bannerDetail
            font: Theme.subheadline
            color: Theme.tertiaryLabel
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
        }
    }
    AbstractButton {
        id: button
        objectName: "openSystemSettings"
        visible: banner.status.showsSettingsButton
        anchors.right: parent.right
        anchors.rightMargin: banner.padding
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: title.implicitWidth + 16
        implicitHeight: 22
        onClicked: banner.permission.openSystemSettings()
        contentItem: PlainText {
            id: title
            text: banner.permission.settingsButtonTitle
            font: Theme.subheadline
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 6
            color: button.down ? Qt.darker(banner.lineStyle, 1.2) : banner.lineStyle
        }
    }
}
