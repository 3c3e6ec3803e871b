#pragma once

// The helper runtime's side of the tray: the tray binds to the feeds' live
// devices (FeedsAndStorePart), and once the tray icon is up (or there is
// none) and the helper serves its name, DashboardMenuExtraInstalled goes
// out, once in the helper's life, from the connection that holds the name.
// It also keeps the tray's advisories (HelperAdvisories over Host Swap's
// switch), made when the tray first asks for them.
//
// GUARANTEES
// - announceWhenReady() may be called from any thread, any number of times;
//   the signal is sent on the call that completes both conditions, and a
//   failure to send it is said, never thrown.

#include "helper/Advisories/HelperAdvisories.hpp"
#include "helper/Runtime/FeedsAndStorePart.hpp"

#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <optional>
#include <string_view>

namespace WexloHelper {

class TrayPart {
public:
    TrayPart(FeedsAndStorePart& feedsAndStore, std::function<void(std::string_view)> say);
    TrayPart(const TrayPart&) = delete;
    TrayPart& operator=(const TrayPart&) = delete;

    // trayReady: the icon is up (or there is none); nowServing: the helper serves its name.
    void announceWhenReady(bool trayReady, bool nowServing);
    // Made and activated at the first call; main queue.
    HelperAdvisories& advisories();

private:
    FeedsAndStorePart& feedsAndStore_;
    const std::function<void(std::string_view)> say_;
    WexBase::UnfairLock lock_;
    bool trayReady_ WEX_GUARDED_BY(lock_) = false;
    bool serving_ WEX_GUARDED_BY(lock_) = false;
    bool announced_ WEX_GUARDED_BY(lock_) = false;
    std::optional<HelperAdvisories> advisories_;
};

} // namespace WexloHelper
