#pragma once

// Where the helper's update checker announces a new build: the user is told
// through a desktop notification ("Update Available", the feed's message or
// "A new version of Wexlo is now available.") with the actions "Release
// Notes" (opens the release page) and "Dismiss"; the announcement stays
// (the tray shows it) until the user opens the release page or dismisses it.
//
// GUARANTEES
// - notifyUpdateAvailable() may be called from any thread; it keeps the
//   announcement and posts the notification on the manager's queue (the
//   centre blocks). The message is plain text. A notification the desktop
//   does not take is logged; the announcement stays.
// - availableUpdate() is the latest announcement not yet dismissed, or none.
// - openReleasePage() opens the release page (when the build has one) and
//   dismisses; dismiss() dismisses. The notification's two actions do the
//   same, from the centre's thread.
// - The change handler runs after each change of availableUpdate(), on the
//   thread that made it.
//
//   auto manager = std::make_shared<DashboardAppUpdateManager>(DashboardAppUpdateManager::Options{
//       .center = center, .releasePageURL = releaseNotesURL(currentReleaseTrain()), .openURL = open});
//   WexCore::AppUpdateChecker checker(backend, manager, true);

#include "WexCore/Host/AppUpdateChecker.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/usernotifications/UserNotificationCenter.hpp"

#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexUI {

class DashboardAppUpdateManager final : public WexCore::AppUpdateNotifier {
public:
    struct Announcement {
        std::optional<std::string> message;
        friend bool operator==(const Announcement&, const Announcement&) = default;
    };

    struct Options {
        std::shared_ptr<platform::usernotifications::UserNotificationCenter> center;
        // The page about the new builds; none: the notification offers only "Dismiss".
        std::optional<std::string> releasePageURL{};
        // Opens a URL with the desktop's handler; any thread.
        std::function<void(const std::string& url)> openURL = [](const std::string&) {};
        // Where notifications are posted; default: a queue of the manager's own.
        std::optional<platform::dispatch::DispatchQueue> queue{};
    };

    // The notification's identifier and its actions' identifiers.
    static constexpr const char* kNotificationIdentifier = "app-update";
    static constexpr const char* kReleaseNotesAction = "release-notes";
    static constexpr const char* kDismissAction = "dismiss";

    explicit DashboardAppUpdateManager(Options options);
    // Waits for a notification being posted.
    ~DashboardAppUpdateManager() override;
    DashboardAppUpdateManager(const DashboardAppUpdateManager&) = delete;
    DashboardAppUpdateManager& operator=(const DashboardAppUpdateManager&) = delete;

    void notifyUpdateAvailable(const std::optional<std::string>& message) override;
    std::optional<Announcement> availableUpdate() const;
    void openReleasePage();
    void dismiss();
    void setChangeHandler(std::function<void()> changed);

private:
    struct State;
    const std::shared_ptr<State> state_;
    platform::dispatch::DispatchQueue queue_;
};

} // namespace WexUI
