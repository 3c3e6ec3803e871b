import QtQuick
import Wexlo.Permissions

// The permissions step's content: the permission list over the step's
// controller, Bluetooth first.
Item {
    id: view
    // The step's PermissionListModel.
    required property var step
    // The rows' cross-fade (0 in pictures).
    property int transitionDuration: 180

    implicitHeight: list.implicitHeight

    PermissionManagementView {
        id: list
        objectName: "permissionList"
        width: view.width
        permissions: view.step.items
        transitionDuration: view.transitionDuration
    }
}
