#pragma once

// Binds the tray's "Update Available" entry to the announced update: shown
// while one is announced and not dismissed, following each change on the
// main queue; choosing it opens the release page (and dismisses).
//
// GUARANTEES
// - Called on the main thread, with the tray made; the entry shows the
//   state at once.
// - A change after the tray or the manager has gone changes nothing.
//
//   bindTrayUpdateEntry(*tray, runtime.updateAnnouncements());

#include <memory>

namespace WexUI {
class DashboardAppUpdateManager;
}

namespace WexloHelper {

class HelperTray;

void bindTrayUpdateEntry(HelperTray& tray, const std::shared_ptr<WexUI::DashboardAppUpdateManager>& announcements);

} // namespace WexloHelper
