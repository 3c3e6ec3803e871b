import QtQuick
import QtQuick.Controls
import Wexlo.Ui
import TellkitUI

// The sheet the settings window shows while the helper waits for the user's
// approval: where to allow it, a still imitation of the list with the
// switch to turn on, the open button (Return) and, when the approval allows
// it, the skip link. Texts are plain text.
Rectangle {
    id: sheet
    objectName: "approvalSheet"
    property string title
    property string message
    property bool isSkippable: false
    property string openButtonTitle: "Open Autostart Settings"
    property string skipButtonTitle: "Skip For Now"
    property var systemSettingsIconSource
    property var musicIconSource
    property var wexloIconSource
    property alias coachingView: coachingView
    signal openSystemSettingsSelected()
    signal skipSelected()

    width: 420
    implicitHeight: Math.max(500, content.implicitHeight + 64)
    color: Theme.windowBackground

    Keys.onReturnPressed: openButton.clicked()
    Keys.onEnterPressed: openButton.clicked()
    focus: true

    Column {
        id: content
        anchors.top: parent.top
        anchors.topMargin: 32
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width - 40
        spacing: 22

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 2
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 52
                height: 52
                AppIconView {
                    anchors.fill: parent
                    size: 52
                    source: sheet.systemSettingsIconSource
                }
                // The warning mark at the top-leading corner.
                Canvas {
                    objectName: "warningMark"
                    x: -3
                    y: -3
                    width: 20
                    height: 18
                    onPaint: {
                        const context = getContext("2d")
                        context.reset()
                        context.fillStyle = "#ffcc00"
                        context.beginPath()
                        context.moveTo(width / 2, 0)
                        context.lineTo(width, height)
                        context.lineTo(0, height)
                        context.closePath()
                        context.fill()
                        context.fillStyle = "#1d1d1f"
                        context.fillRect(width / 2 - 1, 5, 2, 7)
                        context.fillRect(width / 2 - 1, 14, 2, 2)
                    }
                }
            }
            PlainText {
                objectName: "approvalTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: sheet.title
                font.family: Theme.fontFamily
                font.pixelSize: 17
                font.weight: Font.Medium
            }
        }

        PlainText {
            objectName: "approvalMessage"
            width: parent.width
            text: sheet.message
            font.family: Theme.fontFamily
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }

        InstallApprovalCoachingView {
            id: coachingView
            width: parent.width
            opacity: 0.7
            musicIconSource: sheet.musicIconSource
            wexloIconSource: sheet.wexloIconSource
        }

        GlassButton {
            id: openButton
            objectName: "openSystemSettingsButton"
            anchors.horizontalCenter: parent.horizontalCenter
            implicitHeight: 32
            text: sheet.openButtonTitle
            Accessible.role: Accessible.Button
            Accessible.name: text
            onClicked: sheet.openSystemSettingsSelected()
        }

        AbstractButton {
            id: skipLink
            objectName: "skipButton"
            visible: sheet.isSkippable
            anchors.horizontalCenter: parent.horizontalCenter
            implicitWidth: skipLabel.implicitWidth
            implicitHeight: skipLabel.implicitHeight
            Accessible.role: Accessible.Link
            Accessible.name: sheet.skipButtonTitle
            contentItem: PlainText {
                id: skipLabel
                text: sheet.skipButtonTitle
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Theme.secondaryLabel
            }
            onClicked: sheet.skipSelected()
        }
    }
}
