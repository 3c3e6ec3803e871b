#pragma once

// The settings application's road to software updates: a thin layer over an
// update backend that adds the feed of the release train, the user agent, a
// system profile restricted to seven keys (none without analytics consent),
// scheduled finds announced as a quiet flag and notification (gentle
// reminders), a cached release-notes link and its reset when the release
// train changes between runs, and a one-time warning when the feed is
// overridden in the defaults.
//
// THREADS: every entry point and every backend callback runs on the main
// queue; the centre takes no lock. The availability notification is posted
// on the main queue, synchronously, with the centre as its object.
//
// STORED VALUES (app-group suite): "previousRunReleaseTrainID" (the raw
// value of the running build's train at the last activation) and
// "cachedReleaseNotesURL" (an absolute URL). Any process of the user can
// write that suite, so a cached text counts only when it is an https URL on
// the release-notes host (wexlo::build::releaseNotesHost).
//
//   auto center = WexSoftwareUpdateCenter::make(environment);
//   center->activate(WexSoftwareUpdateCenter::Configuration(currentReleaseTrain(), AppUserAgent::current()));
//   center->checkForUpdates(menuItem, [] { refreshMenu(); });
//   if (auto url = center->releaseNotesURL()) openURL(*url);

#include "software-update/UpdateBackend.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexFoundation/Records/Hasher.hpp"
#include "WexFoundation/Version/ReleaseTrain.hpp"

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::defaults {
class Defaults;
}
namespace platform::dispatch {
class NotificationCenter;
}
namespace platform::ui {
class AlertPresenter;
}

namespace WexSoftwareUpdate {

class WexSoftwareUpdateCenter final : public UpdateBackendDelegate,
                                      public std::enable_shared_from_this<WexSoftwareUpdateCenter> {
public:
    struct Configuration {
        Configuration(WexFoundation::ReleaseTrain train, std::string agent)
            : releaseTrain(train), userAgent(std::move(agent)) {}

        WexFoundation::ReleaseTrain releaseTrain;
        std::string userAgent;

        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    // What the centre works with; the settings application's runtime builds it.
    struct Environment {
        std::shared_ptr<UpdateBackend> backend;
        std::shared_ptr<platform::defaults::Defaults> standardDefaults;
        std::shared_ptr<platform::defaults::Defaults> groupDefaults;
        std::shared_ptr<platform::ui::AlertPresenter> alerts;
        // WexTelemetryManager's consent, read at each feed request.
        std::function<bool()> isAnalyticsEnabled;
        // The running build's number (WexFoundation::appBuildNumber()).
        std::int64_t buildNumber = -1;
        // The in-process centre the availability notification goes to.
        platform::dispatch::NotificationCenter* notificationCenter = nullptr;
    };

    // vendor prefix + ".WexSoftwareUpdate.updateAvailabilityDidChange"
    static const std::string& updateAvailabilityDidChangeNotification();

    static std::shared_ptr<WexSoftwareUpdateCenter> make(Environment environment);

    // Starts the backend with the configuration (once, at launch): removes
    // the legacy feed key, sets the user agent and keeps the release-train
    // bookkeeping.
    void activate(const Configuration& configuration);
    const std::optional<Configuration>& configuration() const { return configuration_; }

    bool automaticallyCheckForUpdates();
    void setAutomaticallyCheckForUpdates(bool on);
    // Stored; there is nothing to download automatically (the user installs).
    bool automaticallyDownloadsUpdates();
    void setAutomaticallyDownloadsUpdates(bool on);

    // The backend's offersAutomaticUpdates(): false for a package install.
    bool offersAutomaticUpdates() const { return environment_.backend->offersAutomaticUpdates(); }

    bool isUpdateAvailable() const { return isUpdateAvailable_; }

    // A check the user asked for. `onUpdateSessionDismissed` runs once, on
    // the main queue, when this check's session ends; a later check replaces
    // it (the earlier one is dropped without running).
    void checkForUpdates(const std::any& sender, std::function<void()> onUpdateSessionDismissed);
    // The menu action: the same without a closure.
    void checkForUpdates(const std::any& sender) { checkForUpdates(sender, nullptr); }

    // The cached link (or the running train's page) with utm_source, train
    // and build appended; absent when there is neither.
    std::optional<std::string> releaseNotesURL() const;

    const WexFoundation::DiskLog& logger() const { return logger_; }

    // UpdateBackendDelegate.
    std::optional<std::string> feedURLString() override;
    std::vector<std::string> allowedSystemProfileKeys() override;
    void didFindValidUpdate(const AppcastItem& item) override;
    void didFinishLoadingAppcast(const Appcast& appcast) override;
    bool supportsGentleScheduledUpdateReminders() override;
    bool standardShouldHandleShowingScheduledUpdate(const AppcastItem& item, bool immediateFocus) override;
    void standardWillHandleShowingUpdate(bool handleShowingUpdate, const AppcastItem& item,
                                         const UserUpdateState& state) override;
    void standardDidReceiveUserAttention(const AppcastItem& item) override;
    void standardWillFinishUpdateSession() override;

private:
    explicit WexSoftwareUpdateCenter(Environment environment);

    // The backend, its delegate set on first use.
    UpdateBackend& updateController();
    void removeLegacyFeedKey();
    void keepReleaseTrainBookkeeping();
    // The cached link when it is one the release-notes host serves.
    std::optional<std::string> cachedReleaseNotesURL() const;
    void storeReleaseNotesURL(const std::optional<std::string>& url);
    void setUpdateAvailable(bool available);

    const Environment environment_;
    const WexFoundation::DiskLog logger_;
    std::optional<Configuration> configuration_;
    bool isUpdateAvailable_ = false;
    bool controllerCreated_ = false;
    std::function<void()> updateSessionDismissedHandler_;
    bool overrideAlertShown_ = false;
};

} // namespace WexSoftwareUpdate

// The hash of the train's raw value and the user agent.
template <>
struct std::hash<WexSoftwareUpdate::WexSoftwareUpdateCenter::Configuration> {
    std::size_t operator()(const WexSoftwareUpdate::WexSoftwareUpdateCenter::Configuration& configuration) const noexcept {
        WexFoundation::Hasher hasher;
        hasher.combine(WexFoundation::rawValue(configuration.releaseTrain), configuration.userAgent);
        return hasher.finalize();
    }
};
