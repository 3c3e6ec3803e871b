import QtQuick
import QtQuick.Controls

// A button on glass: the title in plain text, the surface a Glass that
// darkens while pressed.
AbstractButton {
    id: control
    implicitWidth: Math.max(80, label.implicitWidth + 24)
    implicitHeight: 28
    focusPolicy: Qt.StrongFocus

    contentItem: PlainText {
        id: label
        text: control.text
        font: Theme.headline
        color: control.enabled ? Theme.label : Theme.tertiaryLabel
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Glass {
        radius: height / 2
        tintOpacity: control.down ? 0.8 : 0.55
        tint: control.down ? Theme.separator : Theme.glassTint
    }
}
