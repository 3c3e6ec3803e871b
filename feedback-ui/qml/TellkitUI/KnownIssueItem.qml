import QtQuick
import QtQuick.Controls
import Wexlo.Ui
import TellkitUI

// One known issue: its message as selectable, read-only plain text on a
// card (tinted glass from platform level 26 on, the thin material before),
// with a context menu whose "Copy" puts the message alone on the pasteboard.
// The id is never shown or copied.
Item {
    id: card
    property string issueID
    property string message

    implicitHeight: text.implicitHeight + 32

    // Glass is the thin material before the glass looks.
    Glass {
        anchors.fill: parent
        radius: 12
        tint: Theme.accent
        tintOpacity: 0.1
    }

    TextEdit {
        id: text
        objectName: "issueMessage"
        x: 16
        y: 16
        width: card.width - 32
        text: card.message
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font: Qt.font({ family: Theme.fontFamily, pixelSize: Theme.headline.pixelSize })
        color: Theme.label
        selectionColor: Theme.accent
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint) => {
            menuLoader.active = true
            menuLoader.item.popup(eventPoint.position.x, eventPoint.position.y)
        }
    }
    // Made at the first right click: a menu per card would cost every row.
    Loader {
        id: menuLoader
        active: false
        sourceComponent: Menu {
            objectName: "issueMenu"
            MenuItem {
                id: copyItem
                objectName: "copyIssue"
                text: Tellkit.localized("Copy")
                contentItem: PlainText { leftPadding: 8; text: copyItem.text; verticalAlignment: Text.AlignVCenter }
                onTriggered: Tellkit.copyText(card.message)
            }
        }
    }
}
