import QtQuick
import Wexlo.Ui

// The permission rows, one per entry of the list in its order, each keyed by
// the permission's id. The three sizes are inherited by every row.
Column {
    id: root
    // PermissionItemModel objects (PermissionListModel.items).
    property var permissions: []
    property real permissionItemPadding: 12
    property real permissionItemIconSize: 22
    property real permissionItemTitleSpacing: 4
    // The cross-fade of a row's trailing control (0: none, for pictures).
    property int transitionDuration: 180

    spacing: 8

    Repeater {
        model: root.permissions
        delegate: PermissionItemView {
            required property var modelData
            objectName: "row-" + modelData.permissionId
            width: root.width
            permission: modelData
            padding: root.permissionItemPadding
            iconSize: root.permissionItemIconSize
            titleSpacing: root.permissionItemTitleSpacing
            transitionDuration: root.transitionDuration
        }
    }
}
