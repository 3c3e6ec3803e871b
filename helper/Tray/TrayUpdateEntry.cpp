#include "helper/Tray/TrayUpdateEntry.hpp"

#include "helper/Tray/HelperTray.hpp"

#include "WexUI/Updates/DashboardAppUpdateManager.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <QMenu>
#include <QPointer>

namespace WexloHelper {

void bindTrayUpdateEntry(HelperTray& tray, const std::shared_ptr<WexUI::DashboardAppUpdateManager>& announcements) {
    // The menu goes with the tray: checked on the main thread before the tray is used.
    const QPointer<QMenu> menu(&tray.menu());
    const std::weak_ptr<WexUI::DashboardAppUpdateManager> weak = announcements;
    const auto follow = [menu, tray = &tray, weak] {
        const auto manager = weak.lock();
        if (menu && manager) tray->setUpdateAvailable(manager->availableUpdate().has_value());
    };
    announcements->setChangeHandler([follow] { platform::dispatch::postToMain(follow); });
    follow();
}

} // namespace WexloHelper
