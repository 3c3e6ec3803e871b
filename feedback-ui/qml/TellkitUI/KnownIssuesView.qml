import QtQuick
import QtQuick.Controls
import Wexlo.Ui
import TellkitUI

// The known issues of the running version above the form: a lazily built
// list of KnownIssueItem cards (rows identified by the issue's id, 8 px
// apart, inset 22 px left, right and top) at least 260 px high, under a
// header. From platform level 26 on the header is a bar over the top of the
// list, which scrolls under it; before, it sits fixed above the list.
Item {
    id: view
    // A KnownIssuesModel over the form model's known issues.
    property KnownIssuesModel viewModel
    readonly property real minimumListHeight: 260

    implicitWidth: 540
    implicitHeight: (Theme.liquidGlass ? 0 : header.height) + minimumListHeight

    ListView {
        id: list
        objectName: "knownIssuesList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.top: Theme.liquidGlass ? parent.top : header.bottom
        clip: true
        spacing: 8
        topMargin: (Theme.liquidGlass ? header.height : 0) + 22
        bottomMargin: 22
        model: view.viewModel
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        delegate: KnownIssueItem {
            x: 22
            width: ListView.view.width - 44
            issueID: model.issueID
            message: model.message
        }
    }

    Item {
        id: header
        objectName: "knownIssuesHeader"
        width: view.width
        height: headerText.implicitHeight + 44
        z: 1

        Rectangle {
            anchors.fill: parent
            visible: Theme.liquidGlass
            color: Qt.rgba(Theme.windowBackground.r, Theme.windowBackground.g, Theme.windowBackground.b, 0.85)
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.separator }
        }
        Column {
            id: headerText
            x: 22
            y: 22
            width: parent.width - 44
            spacing: 4
            PlainText {
                text: Tellkit.localized("Known Issues")
                font: Qt.font({ family: Theme.fontFamily, pixelSize: Theme.title2.pixelSize, weight: Font.Bold })
            }
            PlainText {
                width: parent.width
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                text: Tellkit.localized("There are known issues affecting this version of Wexlo.\n"
                                        + "If the issue you’d like to report is listed, you don’t have to report it.")
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 14 })
            }
        }
    }
}
