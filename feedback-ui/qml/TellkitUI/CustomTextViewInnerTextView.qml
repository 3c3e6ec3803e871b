import QtQuick
import QtQuick.Templates as T
import Wexlo.Ui
import TellkitUI

// The editor's text view: plain text only (pasted styled text loses its
// styling), selecting all its text 0.1 s after its first focus and never
// again (FirstFocusSelectAll).
T.TextArea {
    id: textView
    readonly property bool hasSelectedAllOnBecomeFirstResponder: firstFocus.hasSelectedAllOnBecomeFirstResponder

    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    selectByMouse: true
    color: Theme.label
    font: Theme.body
    padding: 6
    selectionColor: Theme.accent
    selectedTextColor: "white"
    implicitWidth: Math.max(contentWidth + leftPadding + rightPadding, 100)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding, 40)

    FirstFocusSelectAll {
        id: firstFocus
        textView: textView
    }
    onActiveFocusChanged: if (activeFocus) firstFocus.becomeFirstResponder()
}
