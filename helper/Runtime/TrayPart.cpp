/*
 * Holds back one signal until two separately reported conditions are both met, and makes the
 * advisories on demand. announceWhenReady() gathers the conditions under the lock but sends after
 * releasing it, while advisories() takes no lock and relies on staying on one queue.
 */
#include "helper/Runtime/TrayPart.hpp"

#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "platform/xpc/XPCError.hpp"

namespace WexloHelper {

TrayPart::TrayPart(FeedsAndStorePart& feedsAndStore, std::function<void(std::string_view)> say)
    : feedsAndStore_(feedsAndStore), say_(std::move(say)) {}

void TrayPart::announceWhenReady(bool trayReady, bool nowServing) {
    {
        const WexBase::UnfairLockGuard guard(lock_);
        // Conditions are only ever added: (true, false) and then (false, true) sends on the second
        // call.
        trayReady_ = trayReady_ || trayReady;
        serving_ = serving_ || nowServing;
        if (!trayReady_ || !serving_ || announced_) return;
        // Marked before sending, so a failed send is not tried again.
        announced_ = true;
    }
    try {
        feedsAndStore_.feeds().emitSignal("DashboardMenuExtraInstalled");
    } catch (const platform::xpc::XPCError& error) {
        say_("DashboardMenuExtraInstalled was not sent: " + error.errorDescription());
    }
}

HelperAdvisories& TrayPart::advisories() {
    if (!advisories_) {
        advisories_.emplace(HelperAdvisories::Options{
            .multiHostEnabled = feedsAndStore_.stores().preferences->isMultiHostEnabled().projectedValue(), .say = say_});
        advisories_->activate();
    }
    return *advisories_;
}

} // namespace WexloHelper
