import QtQuick
import Wexlo.Ui
import TellkitUI

// The entry to the beta chat invitation: the chat application's icon and the
// fixed title "Wexlo Beta Slack" (whatever the invitation's title says), at
// most 150 px wide. A single click calls `action`; no chrome, no shortcut.
Item {
    id: entry
    // The invitation ({enabled, url, title, message}); the entry's content does not depend on it.
    property var info
    property var action: function() {}

    implicitWidth: Math.min(150, row.implicitWidth)
    implicitHeight: row.implicitHeight

    Row {
        id: row
        spacing: 8
        AppIconView {
            anchors.verticalCenter: parent.verticalCenter
            source: Tellkit.chatApplicationIconSource()
            size: 70
        }
        PlainText {
            objectName: "invitationEntryTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 150 - 70 - row.spacing)
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            horizontalAlignment: Text.AlignLeft
            color: Theme.accent
            text: Tellkit.localized("Wexlo Beta Slack")
        }
    }
    TapHandler {
        onTapped: entry.action()
    }
}
