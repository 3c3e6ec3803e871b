import QtQuick

// Holds glass surfaces that belong together. Without a blur to merge, it is
// a plain container; spacing is what its users lay their surfaces out with.
Item {
    property real spacing: 8
}
