#pragma once

// Where the helper's update checker announces a new build. The dashboard
// that shows the announcement is not built yet: the manager keeps the
// latest one for it and logs it.
//
// GUARANTEES
// - notifyUpdateAvailable() may be called from any thread; the message is
//   kept as plain text.
// - availableUpdate() is the latest announcement (its message, which may be
//   none), or none before the first.
//
//   auto manager = std::make_shared<DashboardAppUpdateManager>();
//   WexCore::AppUpdateChecker checker(backend, manager, true);

#include "WexCore/Host/AppUpdateChecker.hpp"

#include "WexBase/UnfairLock.hpp"

#include <optional>
#include <string>

namespace WexUI {

class DashboardAppUpdateManager final : public WexCore::AppUpdateNotifier {
public:
    struct Announcement {
        std::optional<std::string> message;
        friend bool operator==(const Announcement&, const Announcement&) = default;
    };

    void notifyUpdateAvailable(const std::optional<std::string>& message) override;
    std::optional<Announcement> availableUpdate() const;

private:
    mutable WexBase::UnfairLock lock_;
    std::optional<Announcement> announcement_ WEX_GUARDED_BY(lock_);
};

} // namespace WexUI
