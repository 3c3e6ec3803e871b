import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wexlo.Ui
import TellkitUI

// The submission as the form model runs it: progress (also for idle, which a
// retry passes through), the diagnosis steps, the thanks (with the
// attachments that could not be sent and the chat invitation) or the
// failure with "Try Again". Every text from the model is plain text.
Item {
    id: view
    // The form's FeedbackFormViewModelAdapter.
    property var viewModel
    // The invitation the sheet shows while set; none when the view is made.
    property var slackSheetContent: null

    readonly property string kind: viewModel ? viewModel.statusKind : "progress"

    implicitWidth: 540
    implicitHeight: 400

    // The status text: 17 px semibold, centred, selectable (DejaVu's digits
    // are already of one width).
    component StatusText: TextEdit {
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        horizontalAlignment: TextEdit.AlignHCenter
        font: Qt.font({ family: Theme.fontFamily, pixelSize: 17, weight: Font.DemiBold })
        color: Theme.label
    }

    Loader {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        sourceComponent: view.kind === "diagnosis" ? diagnosis
                       : view.kind === "submitted" ? submitted
                       : view.kind === "failed" ? failed : progress
    }

    Component {
        id: progress
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                width: parent.width
                SpinnerView { Layout.alignment: Qt.AlignHCenter }
                StatusText { objectName: "statusText"; Layout.fillWidth: true; text: view.viewModel.statusText }
            }
        }
    }

    Component {
        id: diagnosis
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 8
                StatusText {
                    objectName: "statusText"
                    text: view.viewModel.statusText
                    horizontalAlignment: TextEdit.AlignLeft
                    Layout.bottomMargin: 12
                }
                // Rows by position: a step's change updates its row in place,
                // so a running spinner is never remade.
                Repeater {
                    model: view.viewModel.diagnosticRows.length
                    delegate: ColumnLayout {
                        required property int index
                        readonly property var modelData: view.viewModel.diagnosticRows[index] || ({})
                        RowLayout {
                            Item {
                                implicitWidth: 16
                                implicitHeight: 16
                                SpinnerView { anchors.centerIn: parent; visible: modelData.spinner }
                                TellkitIcon {
                                    objectName: "diagnosticGlyph"
                                    anchors.fill: parent
                                    visible: !modelData.spinner
                                    artwork: modelData.glyph
                                }
                            }
                            PlainText { objectName: "diagnosticTitle"; text: modelData.title }
                            TellkitGlassButtonStyle {
                                objectName: "stopButton"
                                visible: modelData.showsStop
                                text: Tellkit.localized("Done")
                                onClicked: view.viewModel.stopDiagnosticItem(index)
                            }
                        }
                        PlainText {
                            objectName: "instructions"
                            visible: modelData.instructions !== ""
                            text: modelData.instructions
                            font: Theme.caption
                            color: Theme.secondaryLabel
                            wrapMode: Text.Wrap
                            elide: Text.ElideNone
                            Layout.maximumWidth: 240
                        }
                    }
                }
            }
        }
    }

    Component {
        id: submitted
        Item {
            Component.onCompleted: {
                if (view.viewModel.claimInvitationPopUp()) view.slackSheetContent = view.viewModel.invitation
            }
            ColumnLayout {
                anchors.centerIn: parent
                width: parent.width
                TellkitIcon {
                    objectName: "successImage"
                    artwork: "success"
                    Layout.preferredWidth: 60
                    Layout.preferredHeight: 60
                    Layout.alignment: Qt.AlignHCenter
                    Layout.bottomMargin: 16
                }
                StatusText { objectName: "statusText"; Layout.fillWidth: true; text: view.viewModel.statusText }
                PlainText {
                    objectName: "unsentAttachments"
                    visible: view.viewModel.unsentAttachments.length > 0
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                    color: Theme.secondaryLabel
                    text: Tellkit.localized("These attachments could not be sent:") + "\n"
                          + view.viewModel.unsentAttachments.join("\n")
                }
                BetaSlackInvitationButton {
                    objectName: "invitationButton"
                    visible: !!view.viewModel.invitation
                    info: view.viewModel.invitation
                    action: function() { view.slackSheetContent = view.viewModel.invitation }
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 80
                }
            }
        }
    }

    Component {
        id: failed
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                width: parent.width
                TellkitIcon {
                    objectName: "errorImage"
                    artwork: "error"
                    Layout.preferredWidth: 60
                    Layout.preferredHeight: 60
                    Layout.alignment: Qt.AlignHCenter
                    Layout.bottomMargin: 16
                }
                StatusText { objectName: "statusText"; Layout.fillWidth: true; text: view.viewModel.statusText }
                TellkitGlassButtonStyle {
                    objectName: "tryAgainButton"
                    text: Tellkit.localized("Try Again")
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: view.viewModel.retry()
                }
            }
        }
    }

    // The invitation sheet: at most 380 wide, at least 430 high.
    Popup {
        id: sheet
        objectName: "invitationSheet"
        modal: true
        visible: view.slackSheetContent !== null && view.slackSheetContent !== undefined
        anchors.centerIn: Overlay.overlay
        width: Math.min(380, view.width)
        height: Math.max(430, invitationView.implicitHeight)
        onClosed: view.slackSheetContent = null
        BetaSlackInvitationView {
            id: invitationView
            anchors.fill: parent
            info: view.slackSheetContent || ({})
            onDismiss: sheet.close()
        }
    }
}
