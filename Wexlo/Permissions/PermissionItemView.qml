import QtQuick
import QtQuick.Controls
import Wexlo.Ui

// One permission row: its name and what it is for, then the trailing
// control (nothing until the first read, the grant switch while undecided,
// the status symbol once decided) and, where the status asks for it, the
// banner. The status is read when the row appears and whenever the
// application becomes active; turning the switch on asks for the permission.
Item {
    id: row
    property var permission
    property real padding: 12
    property real iconSize: 22
    property real titleSpacing: 4
    property int transitionDuration: 180

    // The row's own state, as long as the row lives.
    property var status: permission.initialPresentation()
    property bool grantToggleOn: false
    property bool initialStatusFetched: false
    property bool waitingForResponse: false

    readonly property color statusColor: tintColor(status.tint)
    readonly property color fillStyle: status.tint === "quaternary" ? Qt.rgba(0, 0, 0, 0.05) : withAlpha(statusColor, 0.2)
    readonly property color lineStyle: status.tint === "quaternary" ? Qt.rgba(0, 0, 0, 0.1) : withAlpha(statusColor, 0.4)

    function tintColor(tint) {
        switch (tint) {
        case "red": return "#ff3b30"
        case "green": return "#34c759"
        case "accent": return Theme.accent
        default: return Qt.rgba(0, 0, 0, 0.1)
        }
    }
    function withAlpha(color, alpha) { return Qt.rgba(color.r, color.g, color.b, alpha) }

    function refresh() { permission.fetchStatus() }
    function requestIfAsked() {
        if (!initialStatusFetched || !grantToggleOn || !status.isUndetermined || waitingForResponse) return
        waitingForResponse = true
        permission.request()
    }

    implicitHeight: outline.height
    onGrantToggleOnChanged: requestIfAsked()
    Component.onCompleted: refresh()

    Connections {
        target: row.permission
        function onStatusFetched(fetched) {
            row.status = fetched
            row.grantToggleOn = fetched.isAuthorized
            row.initialStatusFetched = true
        }
        function onRequestFinished(result) {
            row.status = result
            row.grantToggleOn = result.isAuthorized
            row.waitingForResponse = false
        }
    }
    Connections {
        target: Qt.application
        function onStateChanged(state) { if (state === Qt.ApplicationActive) row.refresh() }
    }

    Rectangle {
        id: outline
        width: row.width
        height: header.height + 2 * row.padding + (banner.visible ? banner.height : 0)
        radius: 12
        color: row.fillStyle
        border.width: 1
        border.color: row.lineStyle
        clip: true

        Item {
            id: header
            x: row.padding
            y: row.padding
            width: parent.width - 2 * row.padding
            height: Math.max(titles.implicitHeight, control.height)

            Image {
                id: icon
                visible: row.permission.icon !== ""
                source: row.permission.icon
                width: visible ? row.iconSize : 0
                height: row.iconSize
                sourceSize: Qt.size(row.iconSize * 2, row.iconSize * 2)
                fillMode: Image.PreserveAspectFit
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                id: titles
                anchors.left: icon.right
                anchors.leftMargin: icon.visible ? 8 : 0
                anchors.right: control.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: row.titleSpacing
                PlainText {
                    objectName: "name"
                    width: parent.width
                    text: row.permission.name
                    font: Theme.headline
                }
                PlainText {
                    objectName: "description"
                    width: parent.width
                    text: row.permission.descriptionText
                    font: Theme.subheadline
                    color: Theme.secondaryLabel
                    wrapMode: Text.WordWrap
                    elide: Text.ElideNone
                }
            }
            Item {
                id: control
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: grantSwitch.implicitWidth
                height: grantSwitch.implicitHeight
                opacity: row.status.control === "none" ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: row.transitionDuration } }

                Switch {
                    id: grantSwitch
                    objectName: "grantSwitch"
                    enabled: row.status.control === "switch" && !row.waitingForResponse
                    opacity: row.status.control === "switch" ? 1 : 0
                    // The label serves accessibility only.
                    Accessible.name: row.permission.grantLabel
                    contentItem: Item {}
                    // Without a label the style's width leaves the track out: size by the indicator.
                    implicitWidth: implicitIndicatorWidth + leftPadding + rightPadding
                    onToggled: row.grantToggleOn = checked
                    // The row's value wins again after every read and request.
                    Binding on checked { value: row.grantToggleOn }
                    Behavior on opacity { NumberAnimation { duration: row.transitionDuration } }
                }
                StatusSymbol {
                    objectName: "statusSymbol"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: row.status.symbol
                    color: row.statusColor
                    opacity: row.status.control === "symbol" ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: row.transitionDuration } }
                }
            }
        }

        InfoBanner {
            id: banner
            objectName: "banner"
            visible: row.status.showsBanner
            anchors.top: header.bottom
            anchors.topMargin: row.padding
            width: parent.width
            status: row.status
            permission: row.permission
            padding: row.padding
            fillStyle: row.fillStyle
            lineStyle: row.lineStyle
        }
    }
}
