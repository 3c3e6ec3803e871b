import QtQuick
import QtQuick.Controls
import Wexlo.Ui
import TellkitUI

// The invitation to the beta chat, shown in a sheet: the chat application's
// icon, the invitation's title and message (plain text, as the service sent
// them), "Join Slack" (also Return), which opens the invitation's link and
// keeps the sheet, and "Dismiss", which asks the sheet to close.
FocusScope {
    id: view
    // The invitation ({enabled, url, title, message}).
    property var info: ({})
    // The presentation's dismiss action: the sheet connects it.
    signal dismiss()

    implicitWidth: Math.max(320, content.implicitWidth)
    implicitHeight: content.implicitHeight
    focus: true

    function join() { Tellkit.openInvitation(view.info.url || "") }

    Keys.onReturnPressed: join()
    Keys.onEnterPressed: join()

    Column {
        id: content
        width: view.width
        spacing: 24
        padding: 16

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - 32
            spacing: 8
            AppIconView {
                anchors.horizontalCenter: parent.horizontalCenter
                source: Tellkit.chatApplicationIconSource()
                size: 70
            }
            PlainText {
                objectName: "invitationTitle"
                width: parent.width
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                horizontalAlignment: Text.AlignHCenter
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 24, weight: Font.DemiBold })
                text: view.info.title || ""
            }
        }
        PlainText {
            objectName: "invitationMessage"
            width: parent.width - 32
            anchors.horizontalCenter: parent.horizontalCenter
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            horizontalAlignment: Text.AlignHCenter
            lineHeightMode: Text.FixedHeight
            lineHeight: Math.ceil(fontMetrics.height) + 4
            font: Qt.font({ family: Theme.fontFamily, pixelSize: 14 })
            text: view.info.message || ""
            FontMetrics { id: fontMetrics; font: Qt.font({ family: Theme.fontFamily, pixelSize: 14 }) }
        }
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            Button {
                id: joinButton
                objectName: "joinSlack"
                anchors.horizontalCenter: parent.horizontalCenter
                implicitHeight: 32
                leftPadding: 20
                rightPadding: 20
                focusPolicy: Qt.NoFocus
                font: Theme.headline
                text: Tellkit.localized("Join Slack")
                contentItem: PlainText {
                    text: joinButton.text
                    font: joinButton.font
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: view.join()
            }
            AbstractButton {
                objectName: "dismissInvitation"
                anchors.horizontalCenter: parent.horizontalCenter
                implicitWidth: dismissLabel.implicitWidth
                implicitHeight: dismissLabel.implicitHeight
                focusPolicy: Qt.NoFocus
                contentItem: PlainText {
                    id: dismissLabel
                    text: Tellkit.localized("Dismiss")
                    font: Theme.subheadline
                    color: Theme.accent
                }
                onClicked: view.dismiss()
            }
        }
    }
}
