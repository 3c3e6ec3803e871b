import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Wexlo.Ui
import TellkitUI

// The report's attachments: the diagnostics row first (while the reason
// requires diagnostics and the user keeps them), then the user's files, or
// the hint when there is no file. Removing the diagnostics asks first.
Rectangle {
    id: view
    // The form's FeedbackFormViewModelAdapter.
    property var viewModel
    property bool isConfirmingDiagnosticsRemoval: false

    implicitWidth: 496
    implicitHeight: column.implicitHeight + 24
    radius: 8
    color: Qt.rgba(Theme.label.r, Theme.label.g, Theme.label.b, 0.03)
    border.width: 1
    border.color: Qt.rgba(Theme.label.r, Theme.label.g, Theme.label.b, 0.1)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Repeater {
            model: view.viewModel ? view.viewModel.attachmentRows : []
            delegate: AttachmentItem {
                required property var modelData
                required property int index
                Layout.fillWidth: true
                row: modelData
                diagnosticsOptIn: modelData.isDiagnostics ? view.viewModel.diagnosticsOptIn : false
                onDeleteRequested: {
                    if (modelData.isDiagnostics) view.isConfirmingDiagnosticsRemoval = true
                    else view.viewModel.removeAttachment(index)
                }
                onDiagnosticsOptInToggled: {
                    if (modelData.isDiagnostics) view.viewModel.diagnosticsOptIn = !view.viewModel.diagnosticsOptIn
                }
            }
        }
        PlainText {
            objectName: "attachmentsHint"
            visible: view.viewModel ? view.viewModel.showsAttachmentHint : true
            text: Tellkit.localized("You can add custom attachments such as screenshots or videos.")
            font: Theme.caption
            color: Theme.secondaryLabel
        }
    }

    // "Remove Diagnostics?": Cancel keeps them; Remove is destructive from
    // level 26 on, the default button (Return) before.
    T.Dialog {
        id: confirmation
        objectName: "removeDiagnosticsAlert"
        modal: true
        anchors.centerIn: Overlay.overlay
        visible: view.isConfirmingDiagnosticsRemoval
        width: 320
        padding: 12
        implicitHeight: (header ? header.implicitHeight : 0) + contentItem.implicitHeight + (footer ? footer.implicitHeight : 0) + 24
        background: Rectangle { radius: 10; color: Theme.controlBackground; border.width: 1; border.color: Theme.separator }
        onClosed: view.isConfirmingDiagnosticsRemoval = false
        header: PlainText {
            padding: 12
            text: Tellkit.localized("Remove Diagnostics?")
            font: Theme.headline
        }
        contentItem: PlainText {
            text: Tellkit.localized("Removing diagnostics limits our ability to understand the issue and address it.    ")
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
        footer: DialogButtonBox {
            TellkitGlassButtonStyle {
                objectName: "cancelRemoval"
                text: Tellkit.localized("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            TellkitGlassButtonStyle {
                objectName: "confirmRemoval"
                text: Tellkit.localized("Remove")
                // The default button before level 26; from 26 on a destructive one.
                prominent: Theme.osMajorVersion < 26
                palette.buttonText: Theme.osMajorVersion >= 26 ? "#ff3b30" : Theme.label
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: view.viewModel.diagnosticsOptIn = false
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: confirmation.visible && Theme.osMajorVersion < 26
            onActivated: confirmation.accept()
        }
    }
}
