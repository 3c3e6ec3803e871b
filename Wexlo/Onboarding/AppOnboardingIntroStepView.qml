import QtQuick
import QtQuick.Layouts
import TellkitUI
import Wexlo.Ui

// The intro screen: icon, welcome title and tagline, "Get Started" (Return
// presses it; a spinner shows only when the action runs long) and the
// footnote with the terms and privacy links. Its parts are revealed one
// after another when it is shown.
Item {
    id: view
    // An AppOnboardingIntroStepModel.
    required property var step
    // Settle time of the reveal (a critically damped spring of response
    // 0.7 s); 0 shows everything at once.
    property int revealDuration: 700
    // False holds the button's highlight band still (still pictures).
    property bool heroSweeps: true

    property bool iconRevealed: false
    property bool titleRevealed: false
    property bool subtitleRevealed: false
    property bool buttonRevealed: false
    property bool footnoteRevealed: false

    focus: true
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    component Reveal: Item {
        id: reveal
        property bool revealed: false
        property bool scales: true
        property int duration: view.revealDuration
        property int delay: 0
        default property alias content: holder.data
        implicitWidth: holder.childrenRect.width
        implicitHeight: holder.childrenRect.height
        Item {
            id: holder
            anchors.fill: parent
            opacity: reveal.revealed ? 1 : 0
            scale: !reveal.scales || reveal.revealed ? 1 : 0.3
            transform: Translate { y: !reveal.scales || reveal.revealed ? 0 : 50 }
            Behavior on opacity { SequentialAnimation { PauseAnimation { duration: reveal.delay } NumberAnimation { duration: reveal.duration; easing.type: Easing.OutExpo } } }
            Behavior on scale { SequentialAnimation { PauseAnimation { duration: reveal.delay } NumberAnimation { duration: reveal.duration; easing.type: Easing.OutExpo } } }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 22
        spacing: 22

        Item { Layout.fillHeight: true }

        Reveal {
            objectName: "iconReveal"
            Layout.alignment: Qt.AlignHCenter
            revealed: view.iconRevealed
            AppIconView {
                objectName: "appIcon"
                size: 96
                source: view.step.iconSource
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 4
            Reveal {
                Layout.alignment: Qt.AlignHCenter
                revealed: view.titleRevealed
                delay: view.revealDuration > 0 ? 50 : 0
                PlainText { objectName: "title"; text: view.step.title; font: Theme.title2 }
            }
            Reveal {
                Layout.alignment: Qt.AlignHCenter
                revealed: view.subtitleRevealed
                delay: view.revealDuration > 0 ? 100 : 0
                PlainText { objectName: "tagline"; text: view.step.tagline; color: Theme.secondaryLabel }
            }
        }
        Reveal {
            Layout.alignment: Qt.AlignHCenter
            revealed: view.buttonRevealed
            delay: view.revealDuration > 0 ? 300 : 0
            GlassButton {
                id: button
                objectName: "getStartedButton"
                implicitWidth: heroLabel.implicitWidth + 48
                implicitHeight: 36
                enabled: !view.step.running
                contentItem: Item {
                    OnboardingHeroButtonEffect {
                        id: heroLabel
                        objectName: "heroLabel"
                        anchors.centerIn: parent
                        text: view.step.getStartedTitle + "  →"
                        font: Theme.headline
                        plainColor: Theme.label
                        sweeps: view.heroSweeps
                    }
                    Spinner {
                        objectName: "progress"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: view.step.showsProgress
                    }
                }
                onClicked: if (enabled) view.step.getStarted()
            }
        }

        Item { Layout.fillHeight: true }

        Reveal {
            Layout.alignment: Qt.AlignHCenter
            revealed: view.footnoteRevealed
            scales: false
            duration: Math.round(view.revealDuration / 0.7)
            delay: view.revealDuration > 0 ? 400 : 0
            Text {
                objectName: "footnote"
                // Our own text with our own links (no outside text in it).
                textFormat: Text.RichText
                text: view.step.footnote
                font: Theme.subheadline
                color: Theme.secondaryLabel
                onLinkActivated: link => view.step.openLink(link)
            }
        }
    }

    Component.onCompleted: {
        iconRevealed = true
        titleRevealed = true
        subtitleRevealed = true
        buttonRevealed = true
        footnoteRevealed = true
    }
}
