import QtQuick
import QtQuick.Controls
import Wexlo.Ui
import TellkitUI

// The editor's text view: plain text only (pasted styled text loses its
// styling), selecting all its text 0.1 s after its first focus and never
// again (FirstFocusSelectAll).
TextArea {
    id: textView
    readonly property bool hasSelectedAllOnBecomeFirstResponder: firstFocus.hasSelectedAllOnBecomeFirstResponder

    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    selectByMouse: true
    color: Theme.label
    background: Rectangle { color: Theme.controlBackground }

    FirstFocusSelectAll {
        id: firstFocus
        textView: textView
    }
    onActiveFocusChanged: if (activeFocus) firstFocus.becomeFirstResponder()
}
