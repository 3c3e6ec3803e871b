#pragma once

// The QML module Wexlo.Permissions (PermissionManagementView,
// PermissionItemView, InfoBanner and the status symbols), built into the
// application's resources, with Wexlo.Ui beside it.
//
//   QQmlApplicationEngine engine;
//   Wexlo::addPermissionViews(engine);
//   // import Wexlo.Permissions
//   // PermissionManagementView { permissions: list.items }

class QQmlEngine;

namespace Wexlo {

void addPermissionViews(QQmlEngine& engine);

} // namespace Wexlo
