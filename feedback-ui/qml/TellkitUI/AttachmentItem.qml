import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wexlo.Ui
import TellkitUI

// One row of the attachments list: icon and name, for the diagnostics a help
// button with the privacy note, the remove button, and a context menu that
// the whole row answers (diagnostics: "Disable"/"Enable"; a file: "Show in
// Folder", "Remove"). The name is plain text.
Item {
    id: item
    // { isDiagnostics, name, path } from the adapter's attachmentRows.
    property var row: ({})
    property bool diagnosticsOptIn: false
    property bool isShowingDiagnosticsDisclaimer: false
    // Whether "Remove" is destructive (level 26 and later).
    readonly property bool destructiveRemove: Theme.osMajorVersion >= 26

    signal deleteRequested()
    signal diagnosticsOptInToggled()

    implicitWidth: rowLayout.implicitWidth
    implicitHeight: rowLayout.implicitHeight

    // The row's whole rectangle takes secondary clicks.
    MouseArea {
        objectName: "rowArea"
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: item.contextMenu.popup()
    }

    RowLayout {
        id: rowLayout
        anchors.fill: parent
        RowLayout {
            spacing: 6
            TellkitIcon {
                objectName: "attachmentIcon"
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                contentType: item.row.isDiagnostics ? "application/zip" : ""
                filePath: item.row.isDiagnostics ? "" : (item.row.path || "")
            }
            PlainText { objectName: "attachmentName"; text: item.row.name || "" }
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "helpButton"
            visible: !!item.row.isDiagnostics
            flat: true
            background: null
            implicitWidth: 16
            implicitHeight: 16
            contentItem: TellkitIcon { artwork: "question"; implicitWidth: 16; implicitHeight: 16 }
            onClicked: item.isShowingDiagnosticsDisclaimer = !item.isShowingDiagnosticsDisclaimer
            Popup {
                objectName: "privacyPopover"
                visible: item.isShowingDiagnosticsDisclaimer
                y: parent.height
                onClosed: item.isShowingDiagnosticsDisclaimer = false
                DiagnosticsPrivacyView {}
            }
        }
        Button {
            objectName: "removeButton"
            flat: true
            background: null
            Accessible.name: Tellkit.localized("Remove attachment")
            contentItem: PlainText { text: "\u2715"; font: Qt.font({ family: Theme.fontFamily, pixelSize: 11, weight: Font.Bold }); color: Theme.secondaryLabel }
            onClicked: item.deleteRequested()
        }
    }

    // The row's menu: "Disable"/"Enable" for the diagnostics; "Show in
    // Folder" and "Remove" for a file.
    readonly property Menu contextMenu: item.row.isDiagnostics ? diagnosticsMenu : fileMenu

    Menu {
        id: diagnosticsMenu
        objectName: "contextMenu"
        TellkitMenuItem {
            objectName: "toggleDiagnostics"
            text: item.diagnosticsOptIn ? Tellkit.localized("Disable") : Tellkit.localized("Enable")
            onTriggered: item.diagnosticsOptInToggled()
        }
    }
    Menu {
        id: fileMenu
        objectName: "contextMenu"
        TellkitMenuItem {
            objectName: "showInFinder"
            text: Tellkit.localized("Show in Folder")
            onTriggered: Tellkit.revealFile(item.row.path)
        }
        TellkitMenuItem {
            objectName: "removeFile"
            text: Tellkit.localized("Remove")
            destructive: item.destructiveRemove
            onTriggered: item.deleteRequested()
        }
    }
}
