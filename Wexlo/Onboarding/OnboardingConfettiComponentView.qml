import QtQuick

// One part of the confetti (component: 0 base, 1 background, 2
// foreground). It shows its layer view while enabled and the desktop does
// not ask for reduced motion; otherwise nothing.
Item {
    id: view
    property bool enabled: false
    property bool reduceMotion: false
    property int amount: 0
    property int component: 0
    property var confettiPackage: null

    Loader {
        objectName: "confettiLayer"
        anchors.fill: parent
        active: view.enabled && !view.reduceMotion && view.confettiPackage !== null
        sourceComponent: ConfettiRepresentable {
            amount: view.amount
            component: view.component
            confettiPackage: view.confettiPackage
        }
    }
}
