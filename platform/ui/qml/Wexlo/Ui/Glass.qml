import QtQuick

// The glass surface: a rounded rectangle with a tint at a given opacity and
// a 1 px light border. The software renderer has no blur, so none is
// attempted. Before the glass looks (Theme.liquidGlass false) it is the thin
// material.
Rectangle {
    property color tint: Theme.glassTint
    property real tintOpacity: 0.55

    radius: Theme.liquidGlass ? 16 : 10
    color: Theme.liquidGlass ? Qt.rgba(tint.r, tint.g, tint.b, tintOpacity) : Theme.materialFill
    border.width: Theme.liquidGlass ? 1 : 0
    border.color: Theme.glassBorder
}
