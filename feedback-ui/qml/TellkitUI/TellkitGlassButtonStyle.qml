import QtQuick
import QtQuick.Controls
import Wexlo.Ui

// A button in the glass look from platform level 26 on (prominent: tinted
// with the accent), the toolkit's default button before; chosen each time the
// looks change. The title is plain text.
Button {
    id: control
    property bool prominent: false

    font: Theme.body
    contentItem: PlainText {
        text: control.text
        font: control.font
        color: Theme.liquidGlass && control.prominent ? "white" : (control.enabled ? Theme.label : Theme.tertiaryLabel)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Item {
        implicitWidth: 80
        implicitHeight: 28
        Loader {
            anchors.fill: parent
            sourceComponent: Theme.liquidGlass ? glassSurface : defaultSurface
        }
    }

    Component {
        id: glassSurface
        Glass {
            radius: height / 2
            tint: control.prominent ? Theme.accent : (control.down ? Theme.separator : Theme.glassTint)
            tintOpacity: control.prominent ? (control.down ? 0.7 : 0.9) : (control.down ? 0.8 : 0.55)
        }
    }
    Component {
        id: defaultSurface
        Rectangle {
            radius: 5
            color: control.down ? Theme.separator : Theme.controlBackground
            border.width: 1
            border.color: Theme.separator
        }
    }
}
