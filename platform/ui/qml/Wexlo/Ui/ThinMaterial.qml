import QtQuick

// The thin material: a light, mostly opaque fill without a border.
Rectangle {
    radius: 10
    color: Theme.materialFill
}
