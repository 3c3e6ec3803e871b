import QtQuick

// Holds glass surfaces that belong together. Without a blur to merge them,
// it draws its surfaces once into a layer and reuses it while they stay as
// they are, so the ground behind can change without redrawing every card;
// spacing is what its users lay their surfaces out with.
Item {
    property real spacing: 8
    layer.enabled: true
}
