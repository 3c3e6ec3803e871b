import QtQuick
import Wexlo.Ui

// Groups glass surfaces from platform level 26 on (Wexlo.Ui's GlassContainer:
// `spacing` keeps its default unless given); before, a plain container that
// lays out and draws its content exactly as without it.
GlassContainer {
    layer.enabled: Theme.liquidGlass
    implicitWidth: childrenRect.x + childrenRect.width
    implicitHeight: childrenRect.y + childrenRect.height
}
