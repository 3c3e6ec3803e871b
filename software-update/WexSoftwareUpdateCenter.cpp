/*
 * Joins an update backend to the release train, the stored defaults and an in-process
 * notification. activate stores the configuration, starts the backend and compares the train of
 * the last run with the current one; the backend then calls back for the feed URL and the profile
 * keys. A loaded feed supplies the cached release-notes link from its first item. A quiet
 * scheduled find raises the availability flag, and the user's attention or the end of the session
 * lowers it.
 */
#include "software-update/WexSoftwareUpdateCenter.hpp"

#include "software-update/SystemProfile.hpp"

#include "WexFoundation/Network/URLComponents.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/ui/AlertPresenter.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "wexlo/BuildSettings.hpp"

#include <algorithm>

namespace WexSoftwareUpdate {

using WexFoundation::currentReleaseTrain;
using WexFoundation::URLComponents;

namespace {

constexpr const char* kPreviousRunReleaseTrainKey = "previousRunReleaseTrainID";
constexpr const char* kCachedReleaseNotesURLKey = "cachedReleaseNotesURL";

WexFoundation::DiskLog makeLogger() {
    return WexFoundation::DiskLog(
        WexBase::BuildIdentity::identifier("WexSoftwareUpdate"), "WexSoftwareUpdateCenter", std::nullopt,
        [](std::string line) { return std::optional<std::string>(std::move(line)); }, 10, false);
}

// Changes ASCII letters only, so the result does not depend on the locale and other bytes pass
// unchanged.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

// An https URL whose authority is the release-notes host, nothing more (no
// user, no port): the only links the app-group cache may hand out.
bool isReleaseNotesLink(const std::string& text) {
    const auto url = URLComponents::parse(text);
    return url && url->scheme && lowercased(*url->scheme) == "https" && url->authority &&
           lowercased(*url->authority) == lowercased(wexlo::build::releaseNotesHost);
}

} // namespace

const std::string& WexSoftwareUpdateCenter::updateAvailabilityDidChangeNotification() {
    static const std::string name = WexBase::BuildIdentity::identifier("WexSoftwareUpdate.updateAvailabilityDidChange");
    return name;
}

std::shared_ptr<WexSoftwareUpdateCenter> WexSoftwareUpdateCenter::make(Environment environment) {
    if (!environment.notificationCenter) environment.notificationCenter = &platform::dispatch::NotificationCenter::defaultCenter();
    // The constructor is private, which rules out std::make_shared. The object must be owned by a
    // shared_ptr, because weak_from_this and shared_from_this are used on it later.
    return std::shared_ptr<WexSoftwareUpdateCenter>(new WexSoftwareUpdateCenter(std::move(environment)));
}

WexSoftwareUpdateCenter::WexSoftwareUpdateCenter(Environment environment)
    : environment_(std::move(environment)), logger_(makeLogger()) {}

// Registers the delegate on first use and not in the constructor, where weak_from_this() would
// still be empty. Reach the backend through here whenever it may call back.
UpdateBackend& WexSoftwareUpdateCenter::updateController() {
    if (!controllerCreated_) {
        controllerCreated_ = true;
        environment_.backend->setDelegate(weak_from_this());
    }
    return *environment_.backend;
}

void WexSoftwareUpdateCenter::activate(const Configuration& configuration) {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    removeLegacyFeedKey();
    // Stored before the backend starts, since feedURLString has no feed to give while the
    // configuration is empty.
    configuration_ = configuration;
    auto& controller = updateController();
    controller.setUserAgentString(configuration.userAgent);
    controller.start();
    keepReleaseTrainBookkeeping();
}

void WexSoftwareUpdateCenter::removeLegacyFeedKey() {
    auto& standard = *environment_.standardDefaults;
    if (!standard.value(UpdateBackend::legacyFeedURLKey)) return;
    logger_.log([] {
        return std::string("WARN: Removing the value of ") + UpdateBackend::legacyFeedURLKey +
               ": the key is legacy and unsupported; the update feed comes from the release train";
    });
    standard.removeValue(UpdateBackend::legacyFeedURLKey);
}

void WexSoftwareUpdateCenter::keepReleaseTrainBookkeeping() {
    auto& group = *environment_.groupDefaults;
    // Read before the new value overwrites it below. On a first run there is no previous value,
    // and that counts as a changed train.
    const auto previous = group.stringForKey(kPreviousRunReleaseTrainKey);
    const std::string current(WexFoundation::rawValue(currentReleaseTrain()));
    const bool trainChanged = !previous || *previous != current;
    group.setValue(current, kPreviousRunReleaseTrainKey);

    if (trainChanged && cachedReleaseNotesURL()) {
        logger_.log([&] {
            return "Resetting cached release notes URL: release train changed (previous: " + previous.value_or("<nil>") +
                   "; current: " + current + ")";
        });
        storeReleaseNotesURL(std::nullopt);
    }
    // Asks the feed for a link when none is usable: after the reset above, on a first run, or when
    // the cached text fails the link test. The answer arrives in didFinishLoadingAppcast. With a
    // usable link and the same train, no request is made here.
    if (!cachedReleaseNotesURL()) updateController().checkForUpdateInformation();
}

std::optional<std::string> WexSoftwareUpdateCenter::cachedReleaseNotesURL() const {
    auto text = environment_.groupDefaults->stringForKey(kCachedReleaseNotesURLKey);
    // Tested at each read and not when stored, because the text may have been written by another
    // process. An unfit text reads as absent but stays in the suite.
    if (!text || !isReleaseNotesLink(*text)) return std::nullopt;
    return text;
}

void WexSoftwareUpdateCenter::storeReleaseNotesURL(const std::optional<std::string>& url) {
    if (url) {
        environment_.groupDefaults->setValue(*url, kCachedReleaseNotesURLKey);
    } else {
        environment_.groupDefaults->removeValue(kCachedReleaseNotesURLKey);
    }
}

std::optional<std::string> WexSoftwareUpdateCenter::releaseNotesURL() const {
    auto base = cachedReleaseNotesURL();
    if (!base) base = WexFoundation::releaseNotesURL(currentReleaseTrain());
    if (!base) return std::nullopt;
    auto url = URLComponents::parse(*base);
    if (!url) return std::nullopt;
    // A link without a query has no list yet. Items already in the link stay in front of the three
    // added here, so "?a=1" is followed by utm_source, train and build.
    if (!url->queryItems) url->queryItems.emplace();
    url->queryItems->push_back({"utm_source", "app"});
    url->queryItems->push_back({"train", std::string(WexFoundation::rawValue(currentReleaseTrain()))});
    url->queryItems->push_back({"build", std::to_string(environment_.buildNumber)});
    return url->string();
}

bool WexSoftwareUpdateCenter::automaticallyCheckForUpdates() {
    return updateController().automaticallyChecksForUpdates();
}

void WexSoftwareUpdateCenter::setAutomaticallyCheckForUpdates(bool on) {
    updateController().setAutomaticallyChecksForUpdates(on);
}

bool WexSoftwareUpdateCenter::automaticallyDownloadsUpdates() {
    return updateController().automaticallyDownloadsUpdates();
}

void WexSoftwareUpdateCenter::setAutomaticallyDownloadsUpdates(bool on) {
    updateController().setAutomaticallyDownloadsUpdates(on);
}

void WexSoftwareUpdateCenter::checkForUpdates(const std::any& sender, std::function<void()> onUpdateSessionDismissed) {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    logger_.log("Check for updates requested");
    // Set before the paths part, so the closure also holds for a check that starts only after the
    // alert is closed.
    updateSessionDismissedHandler_ = std::move(onUpdateSessionDismissed);

    const bool overridden = WexFoundation::hasAppCastURLOverride(currentReleaseTrain(), *environment_.standardDefaults);
    if (!overridden || overrideAlertShown_) {
        updateController().checkForUpdates(sender);
        return;
    }
    // Set before the alert is presented: a second check made while it is still open goes straight
    // to the backend and brings up no second alert.
    overrideAlertShown_ = true;
    platform::ui::Alert alert{
        .messageText = "App Cast Override",
        .informativeText = "The update feed URL is not the default one for this release train. Reset "
                           "WMOverrideAppCastURL to restore the default.",
        .buttons = {"OK"},
        .style = platform::ui::Alert::Style::informational};
    // The weak pointer keeps an open alert from extending the centre's life; if the centre is
    // gone, no check starts. The button index is ignored, so closing the alert by any button
    // starts the check.
    environment_.alerts->present(std::move(alert), [weak = weak_from_this(), sender](int) {
        if (const auto self = weak.lock()) self->updateController().checkForUpdates(sender);
    });
}

std::optional<std::string> WexSoftwareUpdateCenter::feedURLString() {
    if (!configuration_) return std::nullopt;
    return WexFoundation::updateFeedURL(configuration_->releaseTrain, *environment_.standardDefaults);
}

std::vector<std::string> WexSoftwareUpdateCenter::allowedSystemProfileKeys() {
    // A consent function that was not supplied counts as no consent.
    if (!environment_.isAnalyticsEnabled || !environment_.isAnalyticsEnabled()) return {};
    return SystemProfileKeys::all();
}

void WexSoftwareUpdateCenter::didFindValidUpdate(const AppcastItem&) {}

void WexSoftwareUpdateCenter::didFinishLoadingAppcast(const Appcast& appcast) {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    if (appcast.items.empty()) {
        storeReleaseNotesURL(std::nullopt);
        return;
    }
    const auto& first = appcast.items.front();
    // Only the first item counts. When it has neither link, an empty value is passed on and the
    // cached link is removed, as for an empty feed.
    storeReleaseNotesURL(first.releaseNotesURL ? first.releaseNotesURL : first.fullReleaseNotesURL);
}

bool WexSoftwareUpdateCenter::supportsGentleScheduledUpdateReminders() { return true; }

// False leaves a scheduled find to the quiet flag, which standardWillHandleShowingUpdate raises.
bool WexSoftwareUpdateCenter::standardShouldHandleShowingScheduledUpdate(const AppcastItem&, bool) { return false; }

void WexSoftwareUpdateCenter::standardWillHandleShowingUpdate(bool handleShowingUpdate, const AppcastItem&,
                                                              const UserUpdateState& state) {
    // The flag is for finds nobody has been shown; a check the user started, or an update the
    // backend shows itself, needs none.
    if (state.userInitiated || handleShowingUpdate) return;
    setUpdateAvailable(true);
}

void WexSoftwareUpdateCenter::standardDidReceiveUserAttention(const AppcastItem&) { setUpdateAvailable(false); }

void WexSoftwareUpdateCenter::standardWillFinishUpdateSession() {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    logger_.log("Will finish update session");
    // Lowered at once, while the closure below is only queued, so observers of the flag hear of
    // the end before the closure runs.
    setUpdateAvailable(false);
    // The handler of the session that ends now: a check started before the
    // task runs keeps its own.
    platform::dispatch::postToMain([handler = std::exchange(updateSessionDismissedHandler_, nullptr)] {
        if (handler) handler();
    });
}

void WexSoftwareUpdateCenter::setUpdateAvailable(bool available) {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    // Setting the same value again posts nothing, so observers get one notification for each
    // change.
    if (isUpdateAvailable_ == available) return;
    // Changed before posting, because observers run inside post and may read isUpdateAvailable().
    isUpdateAvailable_ = available;
    platform::dispatch::Notification notification{.name = updateAvailabilityDidChangeNotification(), .sender = this};
    notification.object = shared_from_this();
    environment_.notificationCenter->post(std::move(notification));
}

} // namespace WexSoftwareUpdate
