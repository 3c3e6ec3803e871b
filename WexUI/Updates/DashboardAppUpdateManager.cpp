/*
 * Keeps the current update announcement and mirrors it as a desktop notification. A new
 * announcement is stored in State first and then posted from queue_, so callers do not wait for
 * the centre. The notification's buttons and the public methods both end in State::set(), which is
 * the one place that changes the announcement and runs the change handler.
 */
#include "WexUI/Updates/DashboardAppUpdateManager.hpp"

#include "WexUI/WexUIConstants.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <stdexcept>

namespace WexUI {

namespace {

using Texts = WexFoundation::LocalizedStrings;

// The logger is allocated once and never destroyed, so it can still be used while other statics
// are torn down.
const WexFoundation::DiskLog& log() {
    static const auto* const log = new WexFoundation::DiskLog(WexUIConstants::subsystemName(), "DashboardAppUpdateManager");
    return *log;
}

} // namespace

// What the centre's response handler reaches: it may outlive the manager.
struct DashboardAppUpdateManager::State {
    explicit State(Options options) : options(std::move(options)) {}

    // Const after construction, so it is read without the lock.
    const Options options;
    mutable WexBase::UnfairLock lock;
    std::optional<Announcement> announcement WEX_GUARDED_BY(lock);
    std::function<void()> changed WEX_GUARDED_BY(lock);

    void set(std::optional<Announcement> next) {
        std::function<void()> handler;
        {
            WexBase::UnfairLockGuard guard(lock);
            // An equal announcement does not run the handler: announcing the same message twice
            // signals one change, though notifyUpdateAvailable() still posts twice.
            if (announcement == next) return;
            announcement = std::move(next);
            handler = changed;
        }
        // Runs on a copy and outside the lock, so the handler may call availableUpdate() or
        // dismiss() without deadlocking.
        if (handler) handler();
    }

    // Without a release page nothing is opened, but the announcement is still cleared.
    void openReleasePage() {
        if (options.releasePageURL) options.openURL(*options.releasePageURL);
        set(std::nullopt);
    }
};

DashboardAppUpdateManager::DashboardAppUpdateManager(Options options)
    : state_(std::make_shared<State>(std::move(options))),
      queue_(state_->options.queue.value_or(platform::dispatch::DispatchQueue("DashboardAppUpdateManager"))) {
    if (!state_->options.center) throw std::invalid_argument("DashboardAppUpdateManager needs a notification centre");
    // The handler holds only a weak reference, so a response that arrives after the manager is
    // gone finds no state and is ignored.
    state_->options.center->setResponseHandler(
        [weak = std::weak_ptr<State>(state_)](const platform::usernotifications::NotificationResponse& response) {
            const auto state = weak.lock();
            if (!state || response.requestIdentifier != kNotificationIdentifier) return;
            if (response.actionIdentifier == kReleaseNotesAction) state->openReleasePage();
            if (response.actionIdentifier == kDismissAction) state->set(std::nullopt);
        });
}

// Queued posts finish first. With a queue supplied through the options this also waits for other
// work ahead on it, so the manager must not be destroyed from that queue.
DashboardAppUpdateManager::~DashboardAppUpdateManager() { queue_.sync([] {}); }

void DashboardAppUpdateManager::notifyUpdateAvailable(const std::optional<std::string>& message) {
    state_->set(Announcement{message});
    platform::usernotifications::NotificationRequest request{
        .title = Texts::loc_AppUpdateAvailableTitle(),
        .body = message.value_or(Texts::loc_AppUpdateAvailableNotification()),
        .identifier = kNotificationIdentifier,
    };
    if (state_->options.releasePageURL) request.actions.push_back({kReleaseNotesAction, "Release Notes"});
    request.actions.push_back({kDismissAction, Texts::loc_AppUpdateAvailableDismissButtonTitle()});
    // The block owns copies of the centre pointer and the request and does not use the manager.
    queue_.async([center = state_->options.center, request = std::move(request)] {
        try {
            center->post(request);
        } catch (const platform::usernotifications::UserNotificationError& error) {
            log().errorLog("The update notification was not shown: " + error.errorDescription());
        }
    });
}

std::optional<DashboardAppUpdateManager::Announcement> DashboardAppUpdateManager::availableUpdate() const {
    WexBase::UnfairLockGuard guard(state_->lock);
    return state_->announcement;
}

void DashboardAppUpdateManager::openReleasePage() { state_->openReleasePage(); }

void DashboardAppUpdateManager::dismiss() { state_->set(std::nullopt); }

void DashboardAppUpdateManager::setChangeHandler(std::function<void()> changed) {
    WexBase::UnfairLockGuard guard(state_->lock);
    state_->changed = std::move(changed);
}

} // namespace WexUI
