import QtQuick
import Wexlo.Ui
import WexUI
import Wexlo.About
import TellkitUI

// The about window's views, centred in the window: the Chrome (glass card,
// content, close button and icon) over a padding as tall as the icon, so
// the card's centre sits above the screen's.
Item {
    id: root

    // An AboutWindowRevealSequence: chromeRevealed, contentRevealed, iconRevealed.
    required property var reveal
    // An AboutWindowContentModel.
    required property var content
    // The live picture's model adapter and clock; none leaves the picture out.
    property var pictureModel: null
    property var pictureClock: null
    // The reveal's fades; 0 shows each state at once.
    property int animationDuration: 350
    property bool darkScheme: false

    readonly property bool liquidGlass: content.liquidGlass
    readonly property real iconSize: liquidGlass ? 280 : 128

    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: 460
    height: chrome.height + iconSize

    // The card's frame and its reveal: the content (clipped to the card) and
    // the close button from contentRevealed, the glass from chromeRevealed.
    // The card takes the whole frame, so the icon and its rings stand inside
    // it, and its ground is opaque: the window is its card's shape, and
    // without a compositing manager whatever it leaves translucent shows as
    // grey (its colour premultiplied, over nothing), the version line grey
    // on grey and the rings on a ground outside the card.
    component Chrome: Item {
        id: chromeItem
        required property Component cardContent
        property bool chromeRevealed: false
        property bool contentRevealed: false
        property bool iconRevealed: false

        width: 460
        height: root.liquidGlass ? 440 : 364

        // The glass card, the whole frame.
        GlassContainer {
            objectName: "card"
            anchors.fill: parent
            opacity: chromeItem.chromeRevealed ? 1 : 0
            scale: chromeItem.chromeRevealed ? 1 : 0.9
            Behavior on opacity { enabled: root.animationDuration > 0; NumberAnimation { duration: root.animationDuration; easing.type: Easing.InOutQuad } }
            Behavior on scale { enabled: root.animationDuration > 0; NumberAnimation { duration: root.animationDuration; easing.type: Easing.InOutQuad } }

            Rectangle {
                objectName: "cardGround"
                anchors.fill: parent
                radius: 26
                color: Theme.windowBackground
            }
            Loader {
                anchors.fill: parent
                sourceComponent: root.liquidGlass ? glassCard : materialCard
            }
            Component { id: glassCard; Glass { radius: 26 } }
            Component { id: materialCard; ThinMaterial { radius: 26 } }
        }

        // The content, present once revealed, below the icon.
        Item {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 300
            clip: true
            opacity: chromeItem.contentRevealed ? 1 : 0
            Behavior on opacity { enabled: root.animationDuration > 0; NumberAnimation { duration: root.animationDuration; easing.type: Easing.InOutQuad } }

            Loader {
                objectName: "cardContent"
                anchors.fill: parent
                active: chromeItem.contentRevealed
                sourceComponent: chromeItem.cardContent
            }
        }

        // The icon at the top of the card, above the content.
        Item {
            objectName: "icon"
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.iconSize
            height: root.iconSize

            Loader {
                anchors.fill: parent
                sourceComponent: root.liquidGlass ? glassIcon : plainIcon
            }
            Component {
                id: glassIcon
                Item {
                    AboutWindowBackdrop { anchors.fill: parent }
                    AboutWindowAppIconView {
                        anchors.fill: parent
                        environment: root.content
                        revealed: chromeItem.iconRevealed
                        animationDuration: root.animationDuration
                    }
                }
            }
            // Without glass the application's icon stands at once.
            Component {
                id: plainIcon
                AppIconView {
                    objectName: "appIcon"
                    source: root.content.appIconSource
                    size: root.iconSize
                }
            }
        }

        // The close button over the card's top-leading corner.
        SimpleCloseButtonOverlay {
            anchors.fill: parent
            hidden: !chromeItem.contentRevealed
        }
    }

    Chrome {
        id: chrome
        objectName: "chrome"
        anchors.top: parent.top
        chromeRevealed: root.reveal.chromeRevealed
        contentRevealed: root.reveal.contentRevealed
        iconRevealed: root.reveal.iconRevealed
        cardContent: Component {
            AboutWindowContentView {
                content: root.content
                pictureModel: root.pictureModel
                pictureClock: root.pictureClock
                darkScheme: root.darkScheme
            }
        }
    }
}
