import QtQuick
import Wexlo.Permissions.Symbols

// A status symbol in the status colour (see StatusSymbolItem); nothing for
// an empty name.
StatusSymbolItem {
    implicitWidth: 20
    implicitHeight: 20
}
