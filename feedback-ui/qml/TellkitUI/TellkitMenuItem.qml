import QtQuick
import QtQuick.Controls
import Wexlo.Ui

// A menu entry whose title is plain text (never markup, no mnemonics);
// `destructive` draws it in red.
MenuItem {
    id: entry
    property bool destructive: false
    contentItem: PlainText {
        leftPadding: 4
        text: entry.text
        color: entry.destructive ? "#ff3b30" : (entry.enabled ? Theme.label : Theme.tertiaryLabel)
        verticalAlignment: Text.AlignVCenter
    }
}
