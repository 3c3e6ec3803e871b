import QtQuick
import QtQuick.Controls
import TellkitUI

// The menu "Add Attachment" pops up once the diagnostics were removed: bring
// them back, or choose files.
Menu {
    id: menu
    // The form's FeedbackFormViewModelAdapter (only called).
    property var viewModel

    TellkitMenuItem {
        objectName: "addDiagnostics"
        text: Tellkit.localized("Wexlo Diagnostics")
        onTriggered: menu.viewModel.diagnosticsOptIn = true
    }
    TellkitMenuItem {
        objectName: "chooseFiles"
        text: Tellkit.localized("Choose Files\u2026")
        onTriggered: menu.viewModel.addAttachment()
    }
}
