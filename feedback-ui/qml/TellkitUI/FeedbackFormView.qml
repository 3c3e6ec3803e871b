import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wexlo.Ui
import TellkitUI

// The feedback window's content: "Preparing, please wait", a failure (with
// "Check for Updates" for an outdated app), the known issues, the form or
// the submission status, over the bottom bar. From level 26 on the bar lies
// over the content, which scrolls under it behind a fade; before, the
// content ends above it. At least 540 × 620.
Item {
    id: view
    // The window's FeedbackFormViewModelAdapter.
    property var viewModel
    // A KnownIssuesModel over the same form model.
    property var knownIssues
    // Length of the animated changes; 0 turns them off (tests).
    property int animationDuration: 250

    signal close()
    signal checkForUpdates()

    implicitWidth: 540
    implicitHeight: 620

    readonly property string contentKind: viewModel ? viewModel.contentKind : "preparing"

    // The bar along the bottom edge: one prominent glass button at the
    // trailing end, none while busy.
    component BottomBar: Item {
        id: bar
        property var viewModel
        implicitHeight: row.implicitHeight + 44
        property int animationDuration: 250

        TellkitGlassEffectContainer {
            id: container
            anchors.fill: parent
            anchors.margins: 22
            // No shared layer for the one button: Qt 6.4's software renderer
            // keeps a layer's picture when only a child's title or colour
            // changes, so "Continue" would stay on screen after "Submit".
            layer.enabled: false
            RowLayout {
                id: row
                width: parent.width
                Item { Layout.fillWidth: true; implicitHeight: 28 }
                TellkitGlassButtonStyle {
                    id: button
                    objectName: "barButton"
                    prominent: true
                    visible: bar.viewModel.barShowsButton
                    enabled: bar.viewModel.barEnabled
                    text: Tellkit.localized(bar.viewModel.barTitle)
                    opacity: visible ? (enabled ? 1 : 0.5) : 0
                    Behavior on opacity { NumberAnimation { duration: bar.animationDuration } }
                    Behavior on implicitWidth { NumberAnimation { duration: bar.animationDuration } }
                    onClicked: bar.viewModel.pressBarButton()
                }
            }
        }
    }

    Component.onCompleted: if (viewModel) viewModel.start()

    Connections {
        target: view.viewModel
        function onCloseRequested() { view.close() }
    }

    Rectangle { anchors.fill: parent; color: Theme.windowBackground }

    Item {
        id: contentArea
        objectName: "contentArea"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: Theme.liquidGlass ? parent.bottom : bottomBar.top

        Loader {
            id: content
            objectName: "content"
            anchors.fill: parent
            sourceComponent: view.contentKind === "failure" ? failure
                           : view.contentKind === "knownIssues" ? issues
                           : view.contentKind === "form" ? form
                           : view.contentKind === "submissionStatus" ? status : preparing
            onLoaded: if (view.animationDuration > 0) fadeIn.restart()
            NumberAnimation { id: fadeIn; target: content.item; property: "opacity"; from: 0; to: 1; duration: view.animationDuration }
        }
    }

    Component {
        id: preparing
        Item {
            PlainText {
                objectName: "preparingText"
                anchors.centerIn: parent
                text: Tellkit.localized("Preparing, please wait")
                color: Theme.secondaryLabel
            }
        }
    }
    Component {
        id: failure
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                width: parent.width - 44
                PlainText {
                    objectName: "failureText"
                    Layout.fillWidth: true
                    text: view.viewModel.contentMessage
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                }
                TellkitGlassButtonStyle {
                    objectName: "checkForUpdatesButton"
                    visible: view.viewModel.offersCheckForUpdates
                    Layout.alignment: Qt.AlignHCenter
                    text: Tellkit.localized("Check for Updates")
                    onClicked: view.checkForUpdates()
                }
            }
        }
    }
    Component {
        id: issues
        KnownIssuesView { viewModel: view.knownIssues }
    }
    Component {
        id: form
        ScrollView {
            objectName: "formScroll"
            contentWidth: availableWidth
            FeedbackFormSections {
                width: parent ? parent.width : 540
                viewModel: view.viewModel
                // Room to scroll the last section out from under the bar.
                bottomInset: Theme.liquidGlass ? bottomBar.height : 0
            }
        }
    }
    Component {
        id: status
        SubmissionStatusView {
            objectName: "submissionStatus"
            viewModel: view.viewModel
        }
    }

    // The fade where the content scrolls under the bar (level 26 and later).
    Rectangle {
        visible: Theme.liquidGlass
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: bottomBar.height + 16
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(Theme.windowBackground.r, Theme.windowBackground.g, Theme.windowBackground.b, 0) }
            GradientStop { position: 0.4; color: Qt.rgba(Theme.windowBackground.r, Theme.windowBackground.g, Theme.windowBackground.b, 0.9) }
        }
    }

    BottomBar {
        id: bottomBar
        objectName: "bottomBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        viewModel: view.viewModel
        animationDuration: view.animationDuration
    }
}
