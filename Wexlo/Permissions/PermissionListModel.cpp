/*
 * Builds one row model per permission of the controller, in the controller's order.
 */
#include "Wexlo/Permissions/PermissionListModel.hpp"

namespace Wexlo {

PermissionListModel::PermissionListModel(std::shared_ptr<PermissionManagementController> controller,
                                         std::shared_ptr<const platform::workspace::SettingsOpener> opener,
                                         QObject* parent)
    : QObject(parent), controller_(std::move(controller)) {
    // Passing this as parent makes the list own the rows, so the raw pointers in items_ last as
    // long as it does.
    for (const auto& permission : controller_->permissions()) items_.append(new PermissionItemModel(permission, opener, this));
}

} // namespace Wexlo
