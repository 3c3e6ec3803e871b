#pragma once

// The rows of PermissionManagementView: one PermissionItemModel per entry of
// the controller's list, in order, over the controller's wrappers (so the
// rows' reads and requests update the controller's statuses).
//
//   PermissionListModel list(controller, std::make_shared<platform::workspace::SettingsOpener>());
//   view.setInitialProperties({{"permissions", QVariant::fromValue(list.items())}});

#include "Wexlo/Permissions/PermissionItemModel.hpp"
#include "Wexlo/Permissions/PermissionManagementController.hpp"

#include <QList>
#include <QObject>

#include <memory>

namespace Wexlo {

class PermissionListModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> items READ items CONSTANT)

public:
    PermissionListModel(std::shared_ptr<PermissionManagementController> controller,
                        std::shared_ptr<const platform::workspace::SettingsOpener> opener, QObject* parent = nullptr);

    QList<QObject*> items() const { return items_; }
    const std::shared_ptr<PermissionManagementController>& controller() const { return controller_; }

private:
    std::shared_ptr<PermissionManagementController> controller_;
    QList<QObject*> items_;
};

} // namespace Wexlo
