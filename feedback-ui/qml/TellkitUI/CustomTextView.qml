import QtQuick
import QtQuick.Controls
import Wexlo.Ui
import TellkitUI

// The scroll view around the editor's text view. The font and the editable
// flag reach the text view once, when it is made; later changes do not.
ScrollView {
    id: scroll
    property string initialText
    property bool isEditable: true
    // undefined: the text view's default font.
    property var initialFont
    property MacEditorCoordinator delegate
    readonly property alias textView: inner

    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    ScrollBar.vertical.policy: ScrollBar.AsNeeded
    background: Rectangle { color: Theme.controlBackground; border.color: Theme.separator; border.width: 1 }

    CustomTextViewInnerTextView {
        id: inner
        objectName: "editorTextView"
        Component.onCompleted: {
            text = scroll.initialText
            readOnly = !scroll.isEditable
            if (scroll.initialFont !== undefined) font = scroll.initialFont
        }
        onActiveFocusChanged: {
            if (!scroll.delegate) return
            if (activeFocus) scroll.delegate.textDidBeginEditing(inner)
            else scroll.delegate.textDidEndEditing(inner)
        }
        onTextChanged: if (scroll.delegate && activeFocus) scroll.delegate.textDidChange(inner)
    }
}
