#pragma once

// The settings application's delegate: the launch road from the first
// event to the first visible window, the menu's actions, and the
// bookkeeping of its windows (which one comes forward when another closes,
// the Windows-menu entry that reopens the settings window).
//
// Launch: applicationWillFinishLaunching() subscribes to onboarding links,
// makes the XPC configuration current, reads WMSkipLetsMove (there is no
// Applications folder to offer a move to) and readies the preferences;
// applicationDidFinishLaunching() starts the update centre, telemetry and
// the installer, runs the two preference migrations, then opens onboarding
// when it is due, else registers the helper and shows the settings window
// (and, 0.5 s later on the clock, the WMShowStatsForDeviceId device).
//
// GUARANTEES
// - Main queue only. Actions are invokable by name (ActionRouter) with the
//   sender as one QVariant.
// - An onboarding link that arrives while no onboarding flow lives is kept
//   for the next flow; a later one replaces it.
// - presentOnboardingFlow() stops the helper for the time of onboarding
//   when the reason asks for it (the master switch decides).
// - Closing the auxiliary window (about window, feedback form) brings back
//   the window that was key when the feedback form opened (the about window
//   records none), else the onboarding window while onboarding is open,
//   else the settings window. Closing the settings window appends
//   "Wexlo Settings" (data 473, Ctrl+1) to the Windows menu unless its first
//   item is that entry; showing the window removes the first such entry.
// - applicationShouldHandleReopen() (Wexlo started again while it runs):
//   while onboarding is open its window comes forward and nothing else
//   changes; otherwise, as at launch, the helper's quit mark is forgotten,
//   the helper registered (started when it does not run) and the settings
//   window shown, whatever other windows are open.
// - showPreferencesWindow(then) refuses (follow-up gets null) while
//   onboarding is required and was never opened in this process; it closes
//   no onboarding window and leaves the Windows menu alone.
// - Every URL opened goes through the UrlOpener; an address that is not one
//   opens nothing.
//
//   SettingsAppDelegate delegate(environment);
//   delegate.applicationWillFinishLaunching();
//   delegate.applicationDidFinishLaunching();

#include "Wexlo/App/SettingsWindowPresenting.hpp"
#include "Wexlo/App/UrlOpener.hpp"
#include "Wexlo/Onboarding/AppOnboardingLaunchReason.hpp"
#include "Wexlo/Onboarding/OnboardingLink.hpp"

#include "feedback-core/Diagnosis/DiagnosisStep.hpp"

#include "WexFoundation/Registry/DeviceDescription.hpp"

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/Cancellable.hpp"

#include <QAction>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMenu;

namespace Wexlo {

class DeepLinkHandler;

class SettingsAppDelegate : public QObject {
    Q_OBJECT

public:
    using LaunchReason = AppOnboardingLaunchReason;
    static constexpr int kWindowsMenuEntryTag = 473;
    static constexpr std::chrono::milliseconds kShowStatsDelay{500};

    // An onboarding window and the way to hand its flow a link.
    struct OnboardingPresentation {
        QWidget* window = nullptr;   // the delegate takes it
        // False once the flow is gone (the window holds it weakly).
        std::function<bool(const OnboardingLink&)> setDeepLink = [](const OnboardingLink&) { return false; };
    };

    // A shown feedback form: its presenter (kept until the next) and window.
    struct FeedbackForm {
        std::shared_ptr<void> presenter;
        QObject* window = nullptr;
    };

    struct Environment {
        // The application's standard defaults.
        std::function<bool(std::string_view key)> standardBool = [](std::string_view) { return false; };
        std::function<std::optional<std::string>(std::string_view key)> standardString =
            [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
        // WMForceOnboarding as read once per process.
        std::function<bool()> forceOnboarding = [] { return false; };
        // AppOnboardingFlow::isOnboardingRequired.
        std::function<bool()> isOnboardingRequired = [] { return false; };
        // The synced preferences read on the launch road.
        std::function<bool()> hasSaidGoodbye = [] { return false; };
        std::function<bool()> hasCompletedOrvaneOnboarding = [] { return false; };
        std::function<bool()> isHelperAppEnabled = [] { return true; };
        std::function<bool()> isAutomaticallyCheckForUpdatesEnabled = [] { return true; };
        std::function<bool()> isAutomaticallyDownloadUpdatesEnabled = [] { return false; };
        // Makes the preferences and loads the focus filter state.
        std::function<void()> preparePreferences = [] {};
        std::function<void()> makeXPCConfigurationCurrent = [] {};
        std::function<void()> migrateToNewMenuBarIconSettingsIfNeeded = [] {};
        std::function<void()> migrateHideNativeSystemHUDAndActionHUDSettingsOnUnsupportedSystemIfNeeded = [] {};
        // The update centre: activate with this build's train and agent,
        // the two automatic switches, a user-visible check, the notes.
        std::function<void()> activateUpdateCenter = [] {};
        std::function<void(bool check, bool download)> setAutomaticUpdates = [](bool, bool) {};
        std::function<void(const QVariant& sender)> checkForUpdates = [](const QVariant&) {};
        std::function<std::optional<std::string>()> releaseNotesURL = [] { return std::optional<std::string>(); };
        std::function<void()> activateTelemetry = [] {};
        // Makes the installer and starts its activation without waiting.
        std::function<void()> activateInstaller = [] {};
        std::function<void()> ensureHelperRegistered = [] {};
        // Forgets that the user quit the helper this session (its quit mark).
        std::function<void()> forgetHelperQuit = [] {};
        std::function<bool()> isPreviewHost = [] { return false; };
        std::function<void(LaunchReason)> disableHelperTemporarilyIfNeeded = [](LaunchReason) {};
        // Builds the flow (its completion given) and its window.
        std::function<OnboardingPresentation(LaunchReason, std::function<void()> completion)> makeOnboarding{};
        // Made on first use.
        std::function<std::shared_ptr<SettingsWindowPresenting>()> makeSettingsWindow{};
        std::function<std::optional<WexFoundation::DeviceDescription>(const std::string& id)> fetchDevice =
            [](const std::string&) { return std::optional<WexFoundation::DeviceDescription>(); };
        // ModernAboutBoxManager::show: the about window.
        std::function<QObject*(const QVariant& sender)> showAboutWindow = [](const QVariant&) { return nullptr; };
        // The four diagnosis steps of this application, in order.
        std::function<std::vector<TellkitCore::DiagnosisStepType>()> diagnosisSteps = [] {
            return std::vector<TellkitCore::DiagnosisStepType>();
        };
        // A presenter over the feedback client with the reason and the
        // check-for-updates handler, presented for the sender.
        std::function<FeedbackForm(const QVariant& sender, std::optional<std::int64_t> reason,
                                   std::function<void()> checkForUpdates)>
            presentFeedbackForm{};
        std::shared_ptr<UrlOpener> urlOpener{};
        std::string helpURL{};
        std::string shortcutsHelpURL{};
        // The scripting document's address.
        std::function<std::string()> scriptingHelpURL = [] { return std::string(); };
        // The helper yields the active state when connected; else the
        // application activates itself.
        std::function<bool()> isHelperConnected = [] { return false; };
        std::function<void()> activateRequestingHelperYield = [] {};
        std::function<void()> activateApplication = [] {};
        // The Windows menu; none when the application has none.
        std::function<QMenu*()> windowsMenu = [] { return nullptr; };
        // The key window now (a QWidget or QWindow).
        std::function<QObject*()> keyWindow = [] { return nullptr; };
        std::shared_ptr<DeepLinkHandler> deepLinks{};
        platform::dispatch::Clock clock = platform::dispatch::Clock::steady();
        // Default: the main queue in force when made.
        std::optional<platform::dispatch::DispatchQueue> mainQueue{};
    };

    explicit SettingsAppDelegate(Environment environment, QObject* parent = nullptr);
    ~SettingsAppDelegate() override;

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    static constexpr bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    void applicationWillTerminate() {}
    void applicationShouldHandleReopen();
    // Before the process ends: closes every window it opened, without
    // bringing another forward; what their closes release runs on the main queue.
    void closeWindows();

    bool presentOnboardingIfNeeded();
    void presentOnboardingFlow(LaunchReason launchReason);
    void handleOnboardingLink(const OnboardingLink& link);
    void ensureHelperRegisteredIfEnabled();
    void showStatsForDebugDeviceIfRequested();
    void windowWillClose(QObject* window);

    // The follow-up gets the settings window, or null when it may not be shown.
    void showPreferencesWindow(std::function<void(SettingsWindowPresenting*)> then);
    void presentFeedbackForm(const QVariant& sender, std::optional<std::int64_t> preSelectedReasonID);
    void openInAppHelpDocument(const std::string& identifier);

    // Actions.
    Q_INVOKABLE void showPreferencesWindow();
    Q_INVOKABLE void showAboutWindow(const QVariant& sender);
    Q_INVOKABLE void launchFeedbackFlow(const QVariant& sender);
    // The sender is the documentation item's identifier.
    Q_INVOKABLE void openInAppHelpDocument(const QVariant& sender);
    Q_INVOKABLE void launchHelp(const QVariant& sender);
    Q_INVOKABLE void launchSupportArticles(const QVariant& sender);
    Q_INVOKABLE void launchScriptingHelp(const QVariant& sender);
    Q_INVOKABLE void openReleaseNotes(const QVariant& sender);
    Q_INVOKABLE void showShortcutsAppHelp(const QVariant& sender);
    Q_INVOKABLE void checkForUpdates(const QVariant& sender);
    Q_INVOKABLE void launchOnboardingFlow(const QVariant& sender);

    QAction* checkForUpdatesMenuItem() const { return checkForUpdatesMenuItem_.data(); }
    void setCheckForUpdatesMenuItem(QAction* item) { checkForUpdatesMenuItem_ = item; }

    // State, for the application and its tests.
    const std::optional<OnboardingLink>& openedOnboardingLink() const { return openedOnboardingLink_; }
    bool hasPresentedOnboardingFlow() const { return hasPresentedOnboardingFlow_; }
    QWidget* onboardingWindow() const { return onboardingWindow_.data(); }
    QObject* auxWindow() const { return auxWindow_.data(); }
    QObject* auxWindowPresentingWindow() const { return auxWindowPresentingWindow_.data(); }
    const std::shared_ptr<void>& feedbackPresenter() const { return feedbackPresenter_; }
    // The settings window's presenter, made on first use.
    SettingsWindowPresenting& prefsWindowController();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setAuxWindow(QObject* window);
    void openURL(const std::string& url);
    void removeWindowsMenuEntry();
    void addWindowsMenuEntry();

    Environment environment_;
    platform::dispatch::DispatchQueue mainQueue_;
    std::optional<OnboardingLink> openedOnboardingLink_;
    platform::log::Logger logger_;
    std::shared_ptr<SettingsWindowPresenting> prefsWindowController_;
    QPointer<QObject> watchedSettingsWindow_;
    std::vector<WexBase::Cancellable> cancellables_;
    std::shared_ptr<void> feedbackPresenter_;
    QPointer<QObject> auxWindowPresentingWindow_;
    QPointer<QAction> checkForUpdatesMenuItem_;
    bool hasPresentedOnboardingFlow_ = false;
    std::function<bool(const OnboardingLink&)> onboardingFlowLink_;
    QPointer<QWidget> onboardingWindow_;
    QPointer<QObject> auxWindow_;
};

} // namespace Wexlo
