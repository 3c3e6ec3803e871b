import QtQuick
import QtQuick.Controls
import Wexlo.Ui
import TellkitUI

// What the diagnostic files hold, in a note 250 px wide (the popover's width
// follows from it), and "Learn More", which opens the privacy page: the page
// installed with the framework, else the maker's support site.
Column {
    spacing: 8
    padding: 12

    PlainText {
        objectName: "privacyNote"
        width: 250
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        font: Qt.font({ family: Theme.fontFamily, pixelSize: 12 })
        color: Theme.secondaryLabel
        text: Tellkit.localized("Diagnostic files may include information such as your computer's model, operating system version, process diagnostics, and names/models of connected devices. If you feel uncomfortable about this information being included in your feedback, feel free to disable it, but keep in mind that they can be essential to debug certain types of issues. All data is encrypted at rest and it is not shared with third parties.")
    }
    AbstractButton {
        id: learnMore
        objectName: "learnMore"
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        contentItem: PlainText {
            id: label
            text: Tellkit.localized("Learn More")
            font: Qt.font({ family: Theme.fontFamily, pixelSize: 12 })
            color: Theme.accent
        }
        onClicked: Tellkit.openPrivacyPage()
    }
}
