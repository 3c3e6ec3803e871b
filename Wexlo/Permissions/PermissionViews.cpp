#include "Wexlo/Permissions/PermissionViews.hpp"

#include "Wexlo/Permissions/StatusSymbolItem.hpp"

#include "platform/ui/QmlModule.hpp"

#include <QQmlEngine>

// A static library's resources are linked only when something refers to
// them; outside the namespace, as Q_INIT_RESOURCE needs.
static void initPermissionViewResources() { Q_INIT_RESOURCE(permission_views); }

namespace Wexlo {

void addPermissionViews(QQmlEngine& engine) {
    initPermissionViewResources();
    platform::ui::addUiModule(engine);
    qmlRegisterType<StatusSymbolItem>("Wexlo.Permissions.Symbols", 1, 0, "StatusSymbolItem");
}

} // namespace Wexlo
