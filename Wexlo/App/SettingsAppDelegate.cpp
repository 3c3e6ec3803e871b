/*
 * Drives launch, then keeps track of the onboarding window, the settings window and one auxiliary
 * window. The two launch calls run in order, since the first subscribes to links and readies the
 * preferences before the second decides what to show. hasPresentedOnboardingFlow_ ties the parts
 * together: presentOnboardingFlow() sets it, showPreferencesWindow() clears it, and reopening and
 * closing consult it to choose the window to bring forward. Close events of the settings and
 * auxiliary windows pass through eventFilter() to windowWillClose(). Work put off to the clock or
 * the main queue holds the delegate by QPointer and stops if it is gone.
 */
#include "Wexlo/App/SettingsAppDelegate.hpp"

#include "Wexlo/App/DeepLinkHandler.hpp"
#include "Wexlo/App/LaunchLog.hpp"
#include "Wexlo/Diagnostics/FeedbackFormPresenter.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <QAction>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>
#include <QWindow>

namespace Wexlo {

namespace {

// Handles both window kinds, since keyWindow() may give either; null fails both casts and nothing
// happens. Showing comes first because a hidden window cannot take the focus.
void bringForward(QObject* window) {
    if (auto* widget = qobject_cast<QWidget*>(window)) {
        widget->show();
        widget->raise();
        widget->activateWindow();
    } else if (auto* handle = qobject_cast<QWindow*>(window)) {
        handle->show();
        handle->raise();
        handle->requestActivate();
    }
}

// The sender's text, none for anything else.
std::optional<std::string> textOf(const QVariant& sender) {
    // toString() would also convert a number, so the type is tested first: 42 gives none, not
    // "42".
    if (sender.typeId() != QMetaType::QString) return std::nullopt;
    return sender.toString().toStdString();
}

} // namespace

// environment_ is declared before mainQueue_, so it is already filled when the queue is read from
// it; the parameter itself has been moved from by then.
SettingsAppDelegate::SettingsAppDelegate(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)),
      mainQueue_(environment_.mainQueue.value_or(platform::dispatch::mainQueue())),
      logger_(settingsAppLogSubsystem(), "SettingsAppDelegate") {}

SettingsAppDelegate::~SettingsAppDelegate() {
    // The link subscription captures a bare this, so it ends before the rest is torn down. The
    // auxiliary window just loses its event filter, while the onboarding window is owned and
    // deleted.
    cancellables_.clear();
    setAuxWindow(nullptr);
    delete onboardingWindow_.data();
}

void SettingsAppDelegate::applicationWillFinishLaunching() {
    logger_.debug("applicationWillFinishLaunching(_:)");
    if (environment_.deepLinks) {
        // The subject has no replay, so this subscription must exist before the first link is
        // published.
        cancellables_.push_back(environment_.deepLinks->onboardingLinkSubject().sink(
            [this](const OnboardingLink& link) { handleOnboardingLink(link); }));
    }
    environment_.makeXPCConfigurationCurrent();
    // The application runs where the package put it: there is no
    // Applications folder to offer a move to, so the switch only says so.
    if (!environment_.standardBool("WMSkipLetsMove")) logger_.debug("No move to offer: the application is installed in place");
    // Links reach the handler from the first main-queue turn after this one
    // (the command line's and other instances'), so nothing is registered here.
    environment_.preparePreferences();
}

void SettingsAppDelegate::applicationDidFinishLaunching() {
    environment_.activateUpdateCenter();
    environment_.setAutomaticUpdates(environment_.isAutomaticallyCheckForUpdatesEnabled(),
                                     environment_.isAutomaticallyDownloadUpdatesEnabled());
    environment_.activateTelemetry();
    environment_.activateInstaller();
    environment_.migrateToNewMenuBarIconSettingsIfNeeded();
    environment_.migrateHideNativeSystemHUDAndActionHUDSettingsOnUnsupportedSystemIfNeeded();
    // With onboarding due, launch stops here: the helper is not registered, the settings window
    // stays unopened and no stats request is scheduled.
    if (presentOnboardingIfNeeded()) return;
    // Opening Wexlo asks for it: a helper the user quit earlier starts again
    // (a later showing of the window leaves a quit helper alone).
    environment_.forgetHelperQuit();
    ensureHelperRegisteredIfEnabled();
    showPreferencesWindow();
    const auto clock = environment_.clock;
    // The clock's callback does nothing but hop to the main queue, where the guarded pointer is
    // tested and the windows may be touched.
    clock.schedule(clock.now() + kShowStatsDelay, [queue = mainQueue_, self = QPointer<SettingsAppDelegate>(this)] {
        queue.async([self] {
            if (self) self->showStatsForDebugDeviceIfRequested();
        });
    });
}

void SettingsAppDelegate::applicationShouldHandleReopen() {
    logger_.debug("applicationShouldHandleReopen()");
    // Onboarding decides about the helper while it is open.
    if (hasPresentedOnboardingFlow_ && onboardingWindow_) return bringForward(onboardingWindow_.data());
    environment_.forgetHelperQuit();
    ensureHelperRegisteredIfEnabled();
    showPreferencesWindow();
}

void SettingsAppDelegate::closeWindows() {
    const auto close = [](QObject* window) {
        if (auto* widget = qobject_cast<QWidget*>(window)) widget->close();
        if (auto* handle = qobject_cast<QWindow*>(window)) handle->close();
    };
    // A copy is kept because setAuxWindow(nullptr) clears the member. Both filters come off before
    // the first close; otherwise windowWillClose() would answer by showing another window or
    // adding a menu entry. The guarded pointers also cover a window that an earlier close
    // destroyed.
    QPointer<QObject> aux = auxWindow_;
    setAuxWindow(nullptr);
    if (aux) aux->removeEventFilter(this);
    if (watchedSettingsWindow_) watchedSettingsWindow_->removeEventFilter(this);
    close(aux.data());
    close(onboardingWindow_.data());
    close(watchedSettingsWindow_.data());
}

// The order sets the priority: a user who completed onboarding but has also said goodbye gets the
// hasSaidGoodbye flow, and forcing overrides both.
bool SettingsAppDelegate::presentOnboardingIfNeeded() {
    if (environment_.forceOnboarding()) {
        presentOnboardingFlow(LaunchReason::forced);
    } else if (environment_.hasSaidGoodbye()) {
        presentOnboardingFlow(LaunchReason::hasSaidGoodbye);
    } else if (environment_.hasCompletedOrvaneOnboarding()) {
        return false;
    } else {
        presentOnboardingFlow(LaunchReason::firstLaunch);
    }
    return true;
}

void SettingsAppDelegate::presentOnboardingFlow(LaunchReason launchReason) {
    hasPresentedOnboardingFlow_ = true;
    // The helper stays off while a returning user goes through onboarding.
    environment_.disableHelperTemporarilyIfNeeded(launchReason);
    if (!environment_.makeOnboarding) return;
    auto presentation = environment_.makeOnboarding(launchReason, [this] { showPreferencesWindow(); });
    if (openedOnboardingLink_) {
        const auto link = *openedOnboardingLink_;
        // Cleared before delivery, so the link goes to this flow alone and is not repeated to the
        // next one.
        openedOnboardingLink_.reset();
        presentation.setDeepLink(link);
    }
    // Moved out last, since the kept link above still needed the function.
    onboardingFlowLink_ = std::move(presentation.setDeepLink);
    // The earlier window goes once its events are done.
    if (onboardingWindow_) onboardingWindow_->deleteLater();
    onboardingWindow_ = presentation.window;
    bringForward(onboardingWindow_.data());
}

void SettingsAppDelegate::handleOnboardingLink(const OnboardingLink& link) {
    // The flow's function is tested before the call because calling an empty std::function throws.
    // A false answer means the flow is gone, so the link is kept instead: if A and then B arrive
    // with no flow, B is what the next flow receives.
    if (onboardingWindow_ && onboardingFlowLink_ && onboardingFlowLink_(link)) return;
    openedOnboardingLink_ = link;
}

void SettingsAppDelegate::ensureHelperRegisteredIfEnabled() {
    if (environment_.standardBool("WMDisableHelperInstall") || environment_.isPreviewHost()) return;
    if (environment_.isHelperAppEnabled()) environment_.ensureHelperRegistered();
}

SettingsWindowPresenting& SettingsAppDelegate::prefsWindowController() {
    // makeSettingsWindow has no default, so it must be set and return an object before anything
    // asks for the settings window.
    if (!prefsWindowController_) prefsWindowController_ = environment_.makeSettingsWindow();
    return *prefsWindowController_;
}

void SettingsAppDelegate::showPreferencesWindow() {
    logger_.debug("showPreferencesWindow()");
    if (hasPresentedOnboardingFlow_) {
        hasPresentedOnboardingFlow_ = false;
        if (onboardingWindow_) {
            onboardingWindow_->close();
            // Possibly inside the window's own event (the flow's completion).
            onboardingWindow_->deleteLater();
        }
        // Forgotten at once, although deletion waits for the event loop, so a later auxiliary
        // close cannot bring the dying window back and new links are kept for another flow.
        onboardingWindow_ = nullptr;
        onboardingFlowLink_ = nullptr;
    }
    auto& controller = prefsWindowController();
    // The filter goes on before the window is shown and again if the presenter supplies a
    // different window. A destroyed window clears the guarded pointer, so its replacement is
    // watched too.
    if (auto* window = controller.window(); window && watchedSettingsWindow_ != window) {
        // The delegate of the settings window: it hears the window close.
        window->installEventFilter(this);
        watchedSettingsWindow_ = window;
    }
    controller.showWindow();
    removeWindowsMenuEntry();
}

void SettingsAppDelegate::showStatsForDebugDeviceIfRequested() {
    const auto id = environment_.standardString("WMShowStatsForDeviceId");
    if (!id) return;
    if (const auto device = environment_.fetchDevice(*id)) prefsWindowController().showStatsWindow(*device);
}

bool SettingsAppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the close before the window handles it. Passing on the base class's answer,
    // which is false, lets the close go ahead.
    if (event->type() == QEvent::Close) windowWillClose(watched);
    return QObject::eventFilter(watched, event);
}

void SettingsAppDelegate::windowWillClose(QObject* window) {
    if (!window) return;
    if (window == auxWindow_) {
        // Copied before the members are cleared, as the choice below still needs it. The
        // presenting window is skipped when it is the closing one, which happens if the form
        // itself had the focus when it was asked for again.
        const QPointer<QObject> presenting = auxWindowPresentingWindow_;
        setAuxWindow(nullptr);
        auxWindowPresentingWindow_ = nullptr;
        if (presenting && presenting != window) {
            bringForward(presenting.data());
        } else if (hasPresentedOnboardingFlow_ && onboardingWindow_) {
            bringForward(onboardingWindow_.data());
        } else {
            showPreferencesWindow();
        }
    } else if (window == watchedSettingsWindow_) {
        addWindowsMenuEntry();
    }
}

void SettingsAppDelegate::setAuxWindow(QObject* window) {
    if (!window && auxWindow_) auxWindow_->removeEventFilter(this);
    // A window stored over another keeps the other's filter: its later
    // close is no longer the auxiliary window's and is ignored.
    if (window) window->installEventFilter(this);
    auxWindow_ = window;
}

void SettingsAppDelegate::removeWindowsMenuEntry() {
    auto* menu = environment_.windowsMenu();
    if (!menu) return;
    for (auto* action : menu->actions()) {
        // Actions without data read as 0, so they never match 473.
        if (action->data().toInt() == kWindowsMenuEntryTag) {
            menu->removeAction(action);
            // removeAction() only detaches the entry. Deletion is deferred because choosing the
            // entry leads here from inside its own triggered signal.
            action->deleteLater();
            return;
        }
    }
}

void SettingsAppDelegate::addWindowsMenuEntry() {
    auto* menu = environment_.windowsMenu();
    if (!menu) return;
    for (auto* action : menu->actions()) {
        // A matching entry anywhere in the menu is enough, so closing the window twice in a row
        // still leaves one.
        if (action->data().toInt() == kWindowsMenuEntryTag) return;
    }
    auto* entry = new QAction(tr("Wexlo Settings"), menu);
    entry->setObjectName("windowsMenuSettingsEntry");
    entry->setData(kWindowsMenuEntryTag);
    entry->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    // The delegate is the connection's context, so the link ends with it even if the menu, which
    // owns the entry, lives on.
    connect(entry, &QAction::triggered, this, [this] { showPreferencesWindow(); });
    menu->addAction(entry);
}

void SettingsAppDelegate::showPreferencesWindow(std::function<void(SettingsWindowPresenting*)> then) {
    if (environment_.isOnboardingRequired() && !hasPresentedOnboardingFlow_) {
        logger_.error("Not showing preferences window because setup flow has not been completed yet");
        // A refusal calls the follow-up immediately, whereas success calls it in a later
        // main-queue turn; callers must cope with both.
        if (then) then(nullptr);
        return;
    }
    if (environment_.isHelperConnected()) {
        environment_.activateRequestingHelperYield();
    } else {
        environment_.activateApplication();
    }
    mainQueue_.async([self = QPointer<SettingsAppDelegate>(this), then = std::move(then)] {
        if (!self) return;
        auto& controller = self->prefsWindowController();
        controller.showWindow();
        if (then) then(&controller);
    });
}

void SettingsAppDelegate::presentFeedbackForm(const QVariant& sender, std::optional<std::int64_t> preSelectedReasonID) {
    // Replaced on every call, so the list never grows.
    FeedbackFormPresenter::customDiagnostics() = environment_.diagnosisSteps();
    if (!environment_.presentFeedbackForm) return;
    // Read before the form is presented, since the form may take the focus and would then be
    // recorded as its own presenting window.
    auxWindowPresentingWindow_ = environment_.keyWindow();
    // The handler captures a copy of the function rather than the delegate, so the form can call
    // it whatever the delegate's lifetime.
    auto form = environment_.presentFeedbackForm(sender, preSelectedReasonID,
                                                 [checkForUpdates = environment_.checkForUpdates] { checkForUpdates(QVariant()); });
    setAuxWindow(form.window);
    feedbackPresenter_ = std::move(form.presenter);
}

void SettingsAppDelegate::openInAppHelpDocument(const std::string& identifier) {
    logger_.debug("openInAppHelpDocument(_:) <private>");
    mainQueue_.async([self = QPointer<SettingsAppDelegate>(this), identifier] {
        if (!self) return;
        // This overload queues another turn, so the document opens after the window is shown. A
        // null controller means the window was refused, and the request is dropped.
        self->showPreferencesWindow([identifier](SettingsWindowPresenting* controller) {
            if (controller) controller->openInAppHelpDocument(identifier);
        });
    });
}

void SettingsAppDelegate::openURL(const std::string& url) {
    if (environment_.urlOpener) environment_.urlOpener->open(url);
}

void SettingsAppDelegate::showAboutWindow(const QVariant& sender) {
    // The about window records no presenting window.
    setAuxWindow(environment_.showAboutWindow(sender));
}

void SettingsAppDelegate::launchFeedbackFlow(const QVariant& sender) { presentFeedbackForm(sender, std::nullopt); }

void SettingsAppDelegate::openInAppHelpDocument(const QVariant& sender) {
    // The dereferenced text is a std::string, which selects the other overload and so does not
    // recurse.
    if (const auto identifier = textOf(sender)) openInAppHelpDocument(*identifier);
}

void SettingsAppDelegate::launchHelp(const QVariant&) { openURL(environment_.helpURL); }

void SettingsAppDelegate::launchSupportArticles(const QVariant&) { openURL(environment_.helpURL); }

void SettingsAppDelegate::launchScriptingHelp(const QVariant&) { openURL(environment_.scriptingHelpURL()); }

void SettingsAppDelegate::openReleaseNotes(const QVariant&) {
    const auto url = environment_.releaseNotesURL();
    if (!url) {
        logger_.fault("Release notes URL not available");
        return;
    }
    openURL(*url);
}

void SettingsAppDelegate::showShortcutsAppHelp(const QVariant&) { openURL(environment_.shortcutsHelpURL); }

void SettingsAppDelegate::checkForUpdates(const QVariant& sender) { environment_.checkForUpdates(sender); }

// No check is made whether onboarding is due; a flow already open is replaced.
void SettingsAppDelegate::launchOnboardingFlow(const QVariant&) { presentOnboardingFlow(LaunchReason::betaTest); }

} // namespace Wexlo
