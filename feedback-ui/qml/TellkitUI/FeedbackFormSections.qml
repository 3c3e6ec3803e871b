import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Wexlo.Ui
import TellkitUI

// The form: "Basic Information", "Contact Information", "Details",
// "Attachments", 16 px apart, inset 22 px. Every control writes the model at
// once; picker titles, as every text from the service, are plain text.
Item {
    id: form
    // The form's FeedbackFormViewModelAdapter.
    property var viewModel
    property alias addAttachmentMenu: menu
    // Extra room below the last section (the bar that lies over the form).
    property real bottomInset: 0

    implicitWidth: 540
    implicitHeight: sections.implicitHeight + 44 + bottomInset

    component SectionHeader: PlainText {
        font: Qt.font({ family: Theme.fontFamily, pixelSize: 17, weight: Font.Bold })
    }
    // A picker drawn by the form itself (the toolkit's indicator is a
    // picture, whose texture outlives short-lived windows): titles as plain text.
    component Picker: T.ComboBox {
        id: picker
        property string placeholder: Tellkit.localized("Select")
        Layout.fillWidth: true
        implicitHeight: 28
        font: Theme.body
        displayText: currentIndex < 0 ? placeholder : currentText
        contentItem: PlainText {
            leftPadding: 8
            rightPadding: 24
            text: picker.displayText
            verticalAlignment: Text.AlignVCenter
        }
        indicator: PlainText {
            x: picker.width - width - 8
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2304"
            color: Theme.secondaryLabel
        }
        background: Rectangle { radius: 6; color: Theme.controlBackground; border.width: 1; border.color: Theme.separator }
        delegate: T.ItemDelegate {
            required property var modelData
            required property int index
            width: picker.width
            implicitHeight: 24
            highlighted: picker.highlightedIndex === index
            contentItem: PlainText { leftPadding: 8; text: modelData; verticalAlignment: Text.AlignVCenter }
            background: Rectangle { color: highlighted ? Theme.separator : "transparent" }
        }
        popup: T.Popup {
            y: picker.height
            width: picker.width
            implicitHeight: Math.min(contentItem.implicitHeight, 240)
            contentItem: ListView {
                clip: true
                implicitHeight: contentHeight
                model: picker.popup.visible ? picker.delegateModel : null
                currentIndex: picker.highlightedIndex
            }
            background: Rectangle { radius: 6; color: Theme.controlBackground; border.width: 1; border.color: Theme.separator }
        }
    }
    component FieldTitle: PlainText {
        color: Theme.secondaryLabel
        Layout.topMargin: 8
        Layout.bottomMargin: 2
    }
    component Field: T.TextField {
        Layout.fillWidth: true
        font: Theme.body
        color: Theme.label
        leftPadding: 6
        rightPadding: 6
        verticalAlignment: TextInput.AlignVCenter
        selectByMouse: true
        implicitHeight: 28
        background: Rectangle { radius: 6; color: Theme.controlBackground; border.width: 1; border.color: Theme.separator }
    }

    ColumnLayout {
        id: sections
        x: 22
        y: 22
        width: form.width - 44
        spacing: 0

        // Basic Information
        SectionHeader { text: "Basic Information" }
        FieldTitle { text: Tellkit.localized("Feedback Type") }
        Picker {
            objectName: "reasonPicker"
            model: form.viewModel.reasonTitles
            currentIndex: form.viewModel.reasonIndex
            onActivated: index => form.viewModel.selectReason(index)
        }
        FieldTitle {
            visible: form.viewModel.requiresFrequency
            text: Tellkit.localized("Reproducible?")
        }
        Picker {
            objectName: "frequencyPicker"
            visible: form.viewModel.requiresFrequency
            model: form.viewModel.frequencyTitles
            currentIndex: form.viewModel.frequencyIndex
            onActivated: index => form.viewModel.selectFrequency(index)
        }
        FieldTitle { text: Tellkit.localized("Subject") }
        Field {
            objectName: "subjectField"
            text: form.viewModel.subject
            onTextEdited: form.viewModel.subject = text
        }
        Item { Layout.preferredHeight: 16; Accessible.ignored: true }

        // Contact Information
        SectionHeader { text: "Contact Information" }
        FieldTitle { text: Tellkit.localized("Name") }
        Field {
            objectName: "nameField"
            text: form.viewModel.name
            onTextEdited: form.viewModel.name = text
        }
        FieldTitle { text: Tellkit.localized("Email") }
        Field {
            objectName: "emailField"
            text: form.viewModel.email
            onTextEdited: form.viewModel.email = text
        }
        PlainText {
            text: "Contact information is optional."
            font: Qt.font({ family: Theme.fontFamily, pixelSize: 11 })
            color: Theme.secondaryLabel
            Layout.topMargin: 4
        }
        Item { Layout.preferredHeight: 16; Accessible.ignored: true }

        // Details: 14 px text, at least 120 high, 8 px margins, radius 8, a 1 px stroke inside.
        SectionHeader { text: "Details" }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.minimumHeight: 120
            Layout.preferredHeight: 120
            radius: 8
            color: Theme.controlBackground
            clip: true
            MacEditorTextView {
                objectName: "detailsEditor"
                anchors.fill: parent
                anchors.margins: 8
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 14 })
                text: form.viewModel.message
                onTextChange: text => { if (text !== form.viewModel.message) form.viewModel.message = text }
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(Theme.label.r, Theme.label.g, Theme.label.b, 0.1)
            }
        }
        Item { Layout.preferredHeight: 16; Accessible.ignored: true }

        // Attachments
        RowLayout {
            Layout.fillWidth: true
            SectionHeader { text: "Attachments" }
            Item { Layout.fillWidth: true }
            Button {
                id: addButton
                objectName: "addAttachmentButton"
                flat: true
                background: null
                contentItem: PlainText { text: Tellkit.localized("Add Attachment") + " \u2295"; color: Theme.accent }
                onClicked: {
                    if (form.viewModel.addAttachmentOffersMenu()) menu.popup()
                    else form.viewModel.addAttachment()
                }
            }
        }
        AttachmentsView {
            objectName: "attachmentsView"
            Layout.fillWidth: true
            Layout.topMargin: 8
            viewModel: form.viewModel
        }
    }

    AddAttachmentMenu {
        id: menu
        objectName: "addAttachmentMenu"
        viewModel: form.viewModel
    }
}
