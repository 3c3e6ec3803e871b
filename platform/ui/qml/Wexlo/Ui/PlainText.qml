import QtQuick

// Text that is never read as markup: outside texts (device names, messages)
// show as they are. Body style and the label colour unless told otherwise.
Text {
    textFormat: Text.PlainText
    font: Theme.body
    color: Theme.label
    elide: Text.ElideRight
}
