import QtQuick
import TellkitUI

// A multi-line plain-text editor bound to `text`: editing writes `text` back
// on each change, a write of `text` from outside reaches the text view with
// the caret kept (MacEditorCoordinator), and the handlers hear when editing
// begins (editingChanged), changes (textChange) and ends (commit). The font
// and the editable flag apply when the editor is made only.
Item {
    id: editor
    property string text
    property bool isEditable: true
    property var font: undefined

    signal editingChanged()
    signal commit()
    signal textChange(string text)

    implicitWidth: 240
    implicitHeight: 120

    MacEditorCoordinator {
        id: coordinator
        parentView: editor
    }
    CustomTextView {
        id: custom
        anchors.fill: parent
        initialText: editor.text
        isEditable: editor.isEditable
        initialFont: editor.font
        delegate: coordinator
    }
    // The write-back runs after the change that caused it has stored its selection.
    onTextChanged: Qt.callLater(() => coordinator.update(custom.textView, editor.text))
}
