#include "WexUI/Updates/DashboardAppUpdateManager.hpp"

#include "WexUI/WexUIConstants.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

namespace WexUI {

void DashboardAppUpdateManager::notifyUpdateAvailable(const std::optional<std::string>& message) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        announcement_ = Announcement{message};
    }
    static const auto* const log = new WexFoundation::DiskLog(WexUIConstants::subsystemName(), "DashboardAppUpdateManager");
    log->log("An update is available");
}

std::optional<DashboardAppUpdateManager::Announcement> DashboardAppUpdateManager::availableUpdate() const {
    WexBase::UnfairLockGuard guard(lock_);
    return announcement_;
}

} // namespace WexUI
