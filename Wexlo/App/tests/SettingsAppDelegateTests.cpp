// The settings application's delegate over recording stand-ins: the launch
// road, the bookkeeping of its windows (real widgets, offscreen) and the
// menu's actions, reached also through the responder chain.

#include "Wexlo/App/SettingsAppDelegate.hpp"

#include "Wexlo/App/ActionRouter.hpp"
#include "Wexlo/App/DeepLinkHandler.hpp"
#include "Wexlo/App/SettingsMainMenu.hpp"
#include "Wexlo/App/tests/AppTestSupport.hpp"
#include "Wexlo/App/tests/Responders.hpp"
#include "Wexlo/Diagnostics/FeedbackFormPresenter.hpp"

#include "testing/LogLines.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Wexlo::OnboardingLink;
using Wexlo::SettingsAppDelegate;
using Reason = Wexlo::AppOnboardingLaunchReason;

namespace {

using Events = std::vector<std::string>;

// Stands in for the settings window with a real offscreen QWidget, so visibility and close events
// are Qt's own while calls land as text in the fixture's event list. It holds that list by
// reference, so the list must outlive it.
class FakeSettingsWindow final : public Wexlo::SettingsWindowPresenting {
public:
    explicit FakeSettingsWindow(Events& events) : events_(events) { window_.setObjectName("settings"); }
    QWidget* window() override { return &window_; }
    void showWindow() override {
        events_.push_back("showWindow");
        // Showing through here leaves a "showWindow" event; a test that calls window()->show()
        // itself leaves none.
        window_.show();
    }
    void selectTab(const std::string& identifier) override { events_.push_back("tab " + identifier); }
    void openInAppHelpDocument(const std::string& identifier) override { events_.push_back("help " + identifier); }
    void showStatsWindow(const WexFoundation::DeviceDescription& device) override { events_.push_back("stats " + device.id); }

private:
    Events& events_;
    QWidget window_;
};

// Builds the delegate over an environment of lambdas that read the fixture's fields when called. A
// test can thus change a field such as `helperConnected` after the launch, and the delegate meets
// the new value at its next question. What the delegate does comes back through `events` and the
// widgets kept here.
class Delegate : public ::testing::Test {
protected:
    ~Delegate() override {
        // The delegate goes first, while the menu, windows and lists its environment refers to
        // still exist; draining then runs what is left on the main queue before those members are
        // destroyed. The diagnostics list is shared by the whole process, so it is put back for
        // later tests.
        delegate.reset();
        AppTesting::drainMain();
        FeedbackFormPresenter::customDiagnostics() = savedDiagnostics;
    }

    using FeedbackFormPresenter = Wexlo::FeedbackFormPresenter;

    // The lambdas capture `this`, so an environment must not be used after the fixture is gone.
    // The opener and the link handler are shared objects: delegates launched one after another in
    // a test get the same ones.
    SettingsAppDelegate::Environment environment() {
        return {
            .standardBool = [this](std::string_view key) { return std::find(switches.begin(), switches.end(), key) != switches.end(); },
            .standardString = [this](std::string_view key) -> std::optional<std::string> {
                // Answers for this key alone; other string settings read as absent.
                if (key == "WMShowStatsForDeviceId") return statsDevice;
                return std::nullopt;
            },
            .forceOnboarding = [this] { return force; },
            .isOnboardingRequired = [this] { return required; },
            .hasSaidGoodbye = [this] { return goodbye; },
            .hasCompletedOrvaneOnboarding = [this] { return completed; },
            .isHelperAppEnabled = [this] { return helperEnabled; },
            .isAutomaticallyCheckForUpdatesEnabled = [] { return true; },
            .isAutomaticallyDownloadUpdatesEnabled = [] { return false; },
            .preparePreferences = [this] { events.push_back("preferences"); },
            .makeXPCConfigurationCurrent = [this] { events.push_back("xpc"); },
            .migrateToNewMenuBarIconSettingsIfNeeded = [this] { events.push_back("migrate menu bar"); },
            .migrateHideNativeSystemHUDAndActionHUDSettingsOnUnsupportedSystemIfNeeded = [this] { events.push_back("migrate HUD"); },
            .activateUpdateCenter = [this] { events.push_back("updates"); },
            .setAutomaticUpdates = [this](bool check, bool download) {
                // Check true and download false give "automatic check -", the text the launch test
                // expects: a dash stands for whichever of the two is off.
                events.push_back(std::string("automatic ") + (check ? "check" : "-") + (download ? " download" : " -"));
            },
            .checkForUpdates = [this](const QVariant&) { events.push_back("check for updates"); },
            .releaseNotesURL = [this] { return releaseNotes; },
            .activateTelemetry = [this] { events.push_back("telemetry"); },
            .activateInstaller = [this] { events.push_back("installer"); },
            .ensureHelperRegistered = [this] { events.push_back("register helper"); },
            .forgetHelperQuit = [this] { events.push_back("forget quit"); },
            .disableHelperTemporarilyIfNeeded = [this](Reason reason) { events.push_back("pause helper " + rawValue(reason)); },
            .makeOnboarding =
                [this](Reason reason, std::function<void()> completion) {
                    events.push_back("onboarding " + rawValue(reason));
                    // Kept instead of run, so the flow stays open until the test calls it.
                    finishOnboarding = std::move(completion);
                    auto* window = new QWidget;
                    window->setObjectName("onboarding");
                    // Shared by the link closure and the fixture. A new flow gets a flag of its
                    // own and `flowAlive` follows the newest; clearing it makes that flow refuse
                    // links as if it were gone, though its closure is still held.
                    auto alive = std::make_shared<bool>(true);
                    flowAlive = alive;
                    return SettingsAppDelegate::OnboardingPresentation{
                        .window = window,
                        .setDeepLink =
                            [this, alive](const OnboardingLink& link) {
                                // False says that the link was not taken, and nothing is added to
                                // `flowLinks`.
                                if (!*alive) return false;
                                flowLinks.push_back(link);
                                return true;
                            }};
                },
            .makeSettingsWindow =
                [this] {
                    ++settingsWindowsMade;
                    settings = std::make_shared<FakeSettingsWindow>(events);
                    return settings;
                },
            .fetchDevice = [](const std::string& id) -> std::optional<WexFoundation::DeviceDescription> {
                if (id != "known") return std::nullopt;
                WexFoundation::DeviceDescription device;
                device.id = id;
                return device;
            },
            .showAboutWindow = [this](const QVariant&) -> QObject* {
                // The fixture owns the widget and hands out a bare pointer; asking again destroys
                // the earlier about window.
                about = std::make_unique<QWidget>();
                about->show();
                return about.get();
            },
            .diagnosisSteps = [] {
                // The number matters to the test with two feedback forms: the shared list must
                // hold 4 steps after both, where appending would leave 8.
                std::vector<TellkitCore::DiagnosisStepType> steps(4);
                for (std::size_t index = 0; index < steps.size(); ++index) steps[index].fileName = "step " + std::to_string(index);
                return steps;
            },
            .presentFeedbackForm =
                [this](const QVariant&, std::optional<std::int64_t> reason, std::function<void()> checkForUpdates) {
                    feedbackReason = reason;
                    feedbackCheck = std::move(checkForUpdates);
                    feedback = std::make_unique<QWidget>();
                    feedback->show();
                    // An int serves as the presenter, its value the form's number: 1 for the
                    // first, 2 for the second. The fixture keeps no reference, so a weak pointer
                    // can show when the delegate lets go of it.
                    auto presenter = std::make_shared<int>(++feedbackForms);
                    return SettingsAppDelegate::FeedbackForm{.presenter = presenter, .window = feedback.get()};
                },
            .urlOpener = opener,
            .helpURL = "https://www.example.invalid/help",
            .shortcutsHelpURL = "https://www.example.invalid/shortcutsapp-help",
            .scriptingHelpURL = [] { return std::string("file:///usr/share/wexlo/scripting.html"); },
            .isHelperConnected = [this] { return helperConnected; },
            .activateRequestingHelperYield = [this] { events.push_back("activate through helper"); },
            .activateApplication = [this] { events.push_back("activate"); },
            .windowsMenu = [this] { return menu.get(); },
            .keyWindow = [this]() -> QObject* { return keyWindow; },
            .deepLinks = deepLinks,
            .clock = clock,
        };
    }

    // Replaces the delegate with a fresh one, takes it through the two launch calls in order and
    // drains the main queue, so that queued work has run before a test looks. The new delegate is
    // built before the assignment destroys the old one, so both exist for a moment. Fields that
    // steer the launch must be set before this call.
    SettingsAppDelegate& launch() {
        delegate = std::make_unique<SettingsAppDelegate>(environment());
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        AppTesting::drainMain();
        return *delegate;
    }

    // Names of the boolean settings that read as true; a name not listed reads as false.
    std::vector<std::string> switches;
    std::optional<std::string> statsDevice;
    std::optional<std::string> releaseNotes;
    // These starting values describe a finished onboarding with the helper enabled, so a plain
    // launch() goes to the settings window.
    bool force = false, required = false, goodbye = false, completed = true, helperEnabled = true, helperConnected = false;
    Events events;
    std::vector<OnboardingLink> flowLinks;
    std::function<void()> finishOnboarding;
    std::shared_ptr<bool> flowAlive;
    std::shared_ptr<FakeSettingsWindow> settings;
    int settingsWindowsMade = 0;
    std::unique_ptr<QWidget> about;
    std::unique_ptr<QWidget> feedback;
    int feedbackForms = 0;
    std::optional<std::int64_t> feedbackReason;
    std::function<void()> feedbackCheck;
    std::unique_ptr<QMenu> menu = std::make_unique<QMenu>("Window");
    // Not owned; null means that no window is key.
    QObject* keyWindow = nullptr;
    std::shared_ptr<AppTesting::RecordingUrlOpener> opener = std::make_shared<AppTesting::RecordingUrlOpener>();
    std::shared_ptr<Wexlo::DeepLinkHandler> deepLinks = Wexlo::DeepLinkHandler::make({});
    platform::dispatch::ManualClock clock;
    // Copied at construction, before a test can present a form; the destructor writes it back.
    std::vector<TellkitCore::DiagnosisStepType> savedDiagnostics = FeedbackFormPresenter::customDiagnostics();
    std::unique_ptr<SettingsAppDelegate> delegate;
};

TEST_F(Delegate, TheLaunchRoadOpensOnboardingOrRegistersTheHelperAndShowsSettings) {
    // The steps that come first whichever road follows. The whole list is compared, so a launch
    // step that is added, dropped or moved has to be changed here too.
    const Events start{"xpc", "preferences", "updates", "automatic check -", "telemetry", "installer", "migrate menu bar", "migrate HUD"};
    struct Case {
        const char* name;
        bool force, goodbye, completed, helperEnabled;
        std::vector<std::string> switches;
        Events then;
    };
    // The first two cases show that a forced run and a goodbye each outrank a completed
    // onboarding. On the onboarding road the helper is paused before the flow is made. On the
    // settings road the quit is forgotten even when the helper is then not registered, be it
    // disabled or its install switched off.
    const std::vector<Case> cases{
        {"forced after completion", true, false, true, true, {}, {"pause helper forced", "onboarding forced"}},
        {"goodbye", false, true, true, true, {}, {"pause helper hasSaidGoodbye", "onboarding hasSaidGoodbye"}},
        {"completed", false, false, true, true, {}, {"forget quit", "register helper", "showWindow"}},
        {"first launch", false, false, false, true, {}, {"pause helper firstLaunch", "onboarding firstLaunch"}},
        {"helper disabled", false, false, true, false, {}, {"forget quit", "showWindow"}},
        {"install switched off", false, false, true, true, {"WMDisableHelperInstall"}, {"forget quit", "showWindow"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Cleared before the launch, which also destroys the previous case's delegate: an event
        // recorded during that destruction would show up in the comparison.
        events.clear();
        force = test.force, goodbye = test.goodbye, completed = test.completed, helperEnabled = test.helperEnabled;
        switches = test.switches;
        launch();
        auto expected = start;
        expected.insert(expected.end(), test.then.begin(), test.then.end());
        EXPECT_EQ(events, expected);
        EXPECT_EQ(delegate->hasPresentedOnboardingFlow(), delegate->onboardingWindow() != nullptr);
    }
}

// Wexlo started again while it runs: as at launch the helper is asked for
// and the settings window shown, whichever windows are open or closed;
// while onboarding is open only its window comes forward.
TEST_F(Delegate, AReopenAsksForTheHelperAndShowsSettingsUnlessOnboardingIsOpen) {
    struct Case {
        const char* name;
        bool completed;
        // Runs after the launch, so it meets the delegate and the window that this case's launch
        // made.
        std::function<void()> arrange;
        Events then;
    };
    const std::vector<Case> cases{
        {"settings window open", true, [] {}, {"forget quit", "register helper", "showWindow"}},
        {"settings window closed", true, [this] { settings->window()->close(); }, {"forget quit", "register helper", "showWindow"}},
        {"about window open", true, [this] { delegate->showAboutWindow(QVariant()); }, {"forget quit", "register helper", "showWindow"}},
        {"onboarding open", false, [] {}, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        completed = test.completed;
        launch();
        test.arrange();
        AppTesting::drainMain();
        QPointer<QWidget> onboarding = delegate->onboardingWindow();
        // Hidden first, so that its being visible afterwards is the work of the reopen.
        if (onboarding) onboarding->hide();
        events.clear();
        delegate->applicationShouldHandleReopen();
        AppTesting::drainMain();
        EXPECT_EQ(events, test.then);
        if (onboarding) {
            EXPECT_TRUE(onboarding->isVisible()) << "the onboarding window comes forward";
            EXPECT_TRUE(delegate->hasPresentedOnboardingFlow());
        } else {
            EXPECT_TRUE(settings->window()->isVisible());
        }
    }
}

TEST_F(Delegate, TheStatisticsSwitchShowsAKnownDeviceHalfASecondAfterLaunch) {
    for (const auto& [id, shown] : std::vector<std::pair<std::string, bool>>{{"known", true}, {"unknown", false}}) {
        SCOPED_TRACE(id);
        statsDevice = id;
        events.clear();
        launch();
        // 499 ms is one short of the delay and must show nothing; the 1 ms added below makes 500.
        // The queue is drained after both steps so that work the clock released has run before the
        // count.
        clock.advance(499ms);
        AppTesting::drainMain();
        EXPECT_EQ(std::count(events.begin(), events.end(), "stats " + id), 0);
        clock.advance(1ms);
        AppTesting::drainMain();
        EXPECT_EQ(std::count(events.begin(), events.end(), "stats " + id), shown ? 1 : 0);
    }
}

TEST_F(Delegate, FinishingOnboardingClosesItsWindowAndShowsSettings) {
    completed = false;
    launch();
    // A QPointer turns null when its widget is destroyed, so the release can be checked at the end
    // without touching a dead object.
    QPointer<QWidget> onboarding = delegate->onboardingWindow();
    ASSERT_TRUE(onboarding && onboarding->isVisible());
    // Runs the completion that the delegate gave to makeOnboarding. The queue is not drained
    // afterwards, so the flow must be marked as over and the settings window shown within this
    // call.
    finishOnboarding();
    EXPECT_FALSE(delegate->hasPresentedOnboardingFlow());
    EXPECT_TRUE(settings->window()->isVisible());
    // Released later, once its own events are done.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(onboarding.isNull()) << "the window is released";
}

TEST_F(Delegate, OnboardingLinksWaitForTheNextFlowAndTheLastOneWins) {
    launch();
    const auto document = "x-wexlo-onboarding://documentation/" + rawValue(Wexlo::DocumentationItemID::EULA);
    deepLinks->handle("x-wexlo-onboarding://support");
    deepLinks->handle(document);
    EXPECT_EQ(delegate->openedOnboardingLink(), OnboardingLink::documentation(Wexlo::DocumentationItemID::EULA));
    // Called by name through Qt's meta-object, so the method must stay invokable with one
    // QVariant. Both sides are on this thread: the call runs directly and its results can be read
    // at once.
    QMetaObject::invokeMethod(delegate.get(), "launchOnboardingFlow", Q_ARG(QVariant, QVariant()));
    EXPECT_EQ(flowLinks, std::vector<OnboardingLink>{OnboardingLink::documentation(Wexlo::DocumentationItemID::EULA)});
    // Handing the link over empties the store, so the same link is not kept for another flow.
    EXPECT_FALSE(delegate->openedOnboardingLink());
    // A link while the flow lives goes to it; once it is gone, it waits again.
    deepLinks->handle("x-wexlo-onboarding://support");
    EXPECT_EQ(flowLinks.size(), 2u);
    *flowAlive = false;
    deepLinks->handle("x-wexlo-onboarding://support");
    EXPECT_EQ(delegate->openedOnboardingLink(), OnboardingLink::support());
}

TEST_F(Delegate, ClosingTheFeedbackFormBringsBackTheWindowThatWasKey) {
    launch();
    // The test itself never shows this widget, so its being visible later is the delegate's doing.
    QWidget other;
    keyWindow = &other;
    QMetaObject::invokeMethod(delegate.get(), "launchFeedbackFlow", Q_ARG(QVariant, QVariant()));
    EXPECT_EQ(delegate->auxWindow(), feedback.get());
    EXPECT_EQ(delegate->auxWindowPresentingWindow(), &other);
    events.clear();
    // The close is handled synchronously: the checks below follow without draining the queue.
    feedback->close();
    EXPECT_TRUE(other.isVisible()) << "the key window comes forward";
    EXPECT_EQ(delegate->auxWindow(), nullptr);
    EXPECT_EQ(delegate->auxWindowPresentingWindow(), nullptr);
    EXPECT_EQ(events, Events{}) << "the settings window is left alone";
}

TEST_F(Delegate, ClosingTheAboutWindowBringsOnboardingWhileItIsOpenElseSettings) {
    for (const bool onboarding : {true, false}) {
        SCOPED_TRACE(onboarding);
        // An unfinished onboarding makes the launch open the flow, a finished one the settings
        // window: the two situations in which the about window is closed here.
        completed = !onboarding;
        launch();
        QMetaObject::invokeMethod(delegate.get(), "showAboutWindow", Q_ARG(QVariant, QVariant()));
        EXPECT_EQ(delegate->auxWindow(), about.get());
        EXPECT_EQ(delegate->auxWindowPresentingWindow(), nullptr) << "the about window records none";
        if (onboarding) delegate->onboardingWindow()->hide();
        events.clear();
        about->close();
        if (onboarding) {
            EXPECT_TRUE(delegate->onboardingWindow()->isVisible());
            EXPECT_EQ(events, Events{});
        } else {
            EXPECT_EQ(events, Events{"showWindow"});
        }
    }
}

TEST_F(Delegate, ClosingSettingsOffersItInTheWindowsMenuAndShowingItTakesTheEntryAway) {
    launch();
    // Counts by tag and not by text or position, so other items in the menu do not disturb it. The
    // comparison adds 0 or 1.
    const auto entries = [this] {
        int count = 0;
        for (auto* action : menu->actions()) count += action->data().toInt() == SettingsAppDelegate::kWindowsMenuEntryTag;
        return count;
    };
    // As the user closes it: a window on screen.
    const auto closeSettings = [this] {
        // Shown directly and not through the delegate, which would take the entry away; the second
        // close thus meets a menu that still has one.
        settings->window()->show();
        settings->window()->close();
    };
    closeSettings();
    ASSERT_EQ(menu->actions().size(), 1);
    const auto* entry = menu->actions().front();
    EXPECT_EQ(entry->text(), "Wexlo Settings");
    EXPECT_EQ(entry->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));
    closeSettings();
    EXPECT_EQ(entries(), 1) << "not added while the first item is the entry";

    menu->actions().front()->trigger();
    EXPECT_EQ(entries(), 0);
    EXPECT_TRUE(settings->window()->isVisible());

    // Behind the menu's standard entries, closing twice still offers one entry; showing takes it away.
    menu->addAction("Minimize");
    closeSettings();
    // "Zoom" goes in front of whatever is first, so the first item is no longer the entry. A check
    // of the first item alone would now add a second one; the count must stay at 1.
    menu->insertAction(menu->actions().front(), new QAction("Zoom", menu.get()));
    closeSettings();
    EXPECT_EQ(entries(), 1);
    delegate->showPreferencesWindow();
    EXPECT_EQ(entries(), 0);

    // From here on the environment answers null for the Windows menu, and closing and showing must
    // do without it.
    menu.reset();
    closeSettings();
    delegate->showPreferencesWindow();
    EXPECT_TRUE(settings->window()->isVisible()) << "no Windows menu, no entry";
}

TEST_F(Delegate, TwoFeedbackFormsKeepTheLastPresenterAndFourSteps) {
    launch();
    Wexlo::ActionRouter router;
    router.setApplicationDelegate(delegate.get());
    // This form is asked for through the router and the next one directly, so both ways into the
    // delegate are seen to share one presenter.
    ASSERT_TRUE(router.sendAction("launchFeedbackFlow:", {}));
    // Weak, so that the test does not itself keep the first presenter alive.
    const std::weak_ptr<void> first = delegate->feedbackPresenter();
    delegate->presentFeedbackForm({}, 5);
    EXPECT_EQ(Wexlo::FeedbackFormPresenter::customDiagnostics().size(), 4u);
    EXPECT_TRUE(first.expired()) << "the first presenter is released";
    EXPECT_EQ(*std::static_pointer_cast<int>(delegate->feedbackPresenter()), 2);
    EXPECT_EQ(feedbackReason, 5);
    // Runs the callback given with the latest form; it must end in the environment's update check.
    feedbackCheck();
    EXPECT_EQ(std::count(events.begin(), events.end(), "check for updates"), 1);
}

TEST_F(Delegate, AHelpDocumentOpensInSettingsOnlyOnceOnboardingAllowsIt) {
    struct Case {
        const char* name;
        bool required, connected;
        Events expected;
    };
    // While onboarding is required nothing is recorded, not even an activation. Otherwise the
    // application is activated first, then the window shown, then the document opened; the
    // helper's connection decides which of the two activations is used.
    const std::vector<Case> cases{
        {"onboarding required, never shown", true, false, {}},
        {"helper connected", false, true, {"activate through helper", "showWindow", "help scriptingWexlo"}},
        {"helper away", false, false, {"activate", "showWindow", "help scriptingWexlo"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        completed = true;
        launch();
        events.clear();
        // Set after the launch and read when the action asks, so these values steer the help
        // request and not this case's launch.
        required = test.required, helperConnected = test.connected;
        WexTesting::LogLines log;
        Wexlo::ActionRouter router;
        router.setApplicationDelegate(delegate.get());
        ASSERT_TRUE(router.sendAction("openInAppHelpDocument:", QString("scriptingWexlo")));
        AppTesting::drainMain();
        EXPECT_EQ(events, test.expected);
        EXPECT_EQ(log.linesHolding("Not showing preferences window because setup flow has not been completed yet"),
                  test.required ? 1u : 0u);
        bool calledBack = false;
        // The callback must run in both situations: with null when the window is refused, with the
        // controller otherwise. A caller therefore has to check for null.
        delegate->showPreferencesWindow([&](Wexlo::SettingsWindowPresenting* controller) {
            calledBack = true;
            EXPECT_EQ(controller == nullptr, test.required);
        });
        AppTesting::drainMain();
        EXPECT_TRUE(calledBack);
    }
}

TEST_F(Delegate, MenuActionsOpenTheirAddresses) {
    launch();
    struct Case {
        const char* action;
        std::optional<std::string> releaseNotes;
        std::vector<std::string> opened;
        const char* logged;
    };
    // Help and support articles share one address. Without a release notes address nothing opens
    // and one line is logged, yet sendAction still returns true: the action was handled, though no
    // address was opened.
    const std::vector<Case> cases{
        {"launchHelp:", {}, {"https://www.example.invalid/help"}, nullptr},
        {"launchSupportArticles:", {}, {"https://www.example.invalid/help"}, nullptr},
        {"showShortcutsAppHelp:", {}, {"https://www.example.invalid/shortcutsapp-help"}, nullptr},
        {"launchScriptingHelp:", {}, {"file:///usr/share/wexlo/scripting.html"}, nullptr},
        {"openReleaseNotes:", "https://www.example.invalid/notes", {"https://www.example.invalid/notes"}, nullptr},
        {"openReleaseNotes:", std::nullopt, {}, "Release notes URL not available"},
    };
    Wexlo::ActionRouter router;
    router.setApplicationDelegate(delegate.get());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.action);
        opener->opened.clear();
        releaseNotes = test.releaseNotes;
        WexTesting::LogLines log;
        EXPECT_TRUE(router.sendAction(test.action, {}));
        EXPECT_EQ(opener->opened, test.opened);
        if (test.logged) EXPECT_EQ(log.linesHolding(test.logged), 1u);
    }
}

TEST_F(Delegate, TheMenuBarSendsItsActionsUpTheChain) {
    launch();
    // With neither a focus widget nor a key window, the application delegate is what remains of
    // the chain to answer the items.
    const auto router = std::make_shared<Wexlo::ActionRouter>(
        Wexlo::ActionRouter::Options{.focusWidget = [] { return static_cast<QWidget*>(nullptr); },
                                     .keyWindow = [] { return static_cast<QObject*>(nullptr); }});
    router->setApplicationDelegate(delegate.get());
    int abouts = 0;
    Wexlo::SettingsMainMenu bar([&] { ++abouts; }, router);
    struct Case {
        const char* item;
        std::vector<std::string> opened;
        const char* event;
    };
    const std::vector<Case> cases{
        {"helpItem", {"https://www.example.invalid/help"}, nullptr},
        {"supportArticlesItem", {"https://www.example.invalid/help"}, nullptr},
        {"scriptingHelpItem", {"file:///usr/share/wexlo/scripting.html"}, nullptr},
        {"shortcutsHelpItem", {"https://www.example.invalid/shortcutsapp-help"}, nullptr},
        {"checkForUpdatesItem", {}, "check for updates"},
        {"onboardingItem", {}, "onboarding betaTest"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.item);
        opener->opened.clear();
        events.clear();
        auto* item = WexTesting::find<QAction>(bar.menuBar(), test.item);
        ASSERT_TRUE(item);
        item->trigger();
        EXPECT_EQ(opener->opened, test.opened);
        // Counted instead of comparing the whole list, so other events that the action records
        // along the way do not matter.
        if (test.event) EXPECT_EQ(std::count(events.begin(), events.end(), test.event), 1);
    }
    WexTesting::find<QAction>(bar.menuBar(), "feedbackItem")->trigger();
    EXPECT_EQ(feedbackForms, 1);
    WexTesting::find<QAction>(bar.menuBar(), "aboutItem")->trigger();
    EXPECT_EQ(abouts, 1);
    EXPECT_EQ(bar.windowsMenu()->title(), "Window");
    QStringList standard;
    for (auto* action : bar.windowsMenu()->actions()) {
        if (!action->isSeparator()) standard << action->objectName();
    }
    EXPECT_EQ(standard, (QStringList{"minimizeItem", "zoomItem"})) << "the Window menu is not empty";
}

TEST(DesktopUrlOpener, OpensNothingThatIsNotAnHttpsOrFileAddress) {
    int failures = 0;
    Wexlo::DesktopUrlOpener opener(platform::dispatch::DispatchQueue("url-opener-test"),
                                   [&failures](const std::string&, const std::string&) { ++failures; });
    for (const char* url : {"not a url", "http://www.example.invalid/help", "javascript:alert(1)", "https://", "", "wexlo://feedback"}) {
        EXPECT_FALSE(opener.open(url)) << url;
    }
    EXPECT_EQ(failures, 0);
}

TEST(ActionRouter, AsksFocusParentsWindowTabControllerThenTheDelegate) {
    QWidget window;
    window.setObjectName("window");
    // The window owns the pane and the pane owns the field, so the chain climbs from field to pane
    // to window by parents.
    auto* pane = new AppTesting::ResponderWidget;
    pane->setParent(&window);
    auto* field = new QWidget(pane);
    // Not a widget and not a parent of one: the router can reach it only through the window's
    // "tabController" property.
    AppTesting::Responder tabs;
    tabs.setObjectName("tabs");
    AppTesting::Responder delegate;
    delegate.setObjectName("delegate");
    // Captured by reference below, so changing it later changes the chain without a new router.
    QWidget* focus = field;
    Wexlo::ActionRouter router({.focusWidget = [&] { return focus; }, .keyWindow = [&]() -> QObject* { return &window; }});
    router.setApplicationDelegate(&delegate);

    EXPECT_EQ(router.responderChain(), (std::vector<QObject*>{field, pane, &window, &delegate}));
    window.setProperty("tabController", QVariant::fromValue<QObject*>(&tabs));
    EXPECT_EQ(router.responderChain(), (std::vector<QObject*>{field, pane, &window, &tabs, &delegate}));

    // The delegate can answer this action too, as shown further down; the tab controller gets it
    // because it stands earlier in the chain.
    EXPECT_TRUE(router.sendAction("selectWexloPreferencesTab:", QString("audio")));
    EXPECT_EQ(tabs.received, QStringList{"tabs:audio"});
    EXPECT_TRUE(router.sendAction("presentHostSwapPairing:", {}));
    EXPECT_EQ(pane->presented, 1);

    // Without a focus widget the chain starts at the window, so the pane and its action drop out;
    // without the property the tab action falls through to the delegate.
    focus = nullptr;
    window.setProperty("tabController", QVariant());
    EXPECT_TRUE(router.sendAction("selectWexloPreferencesTab:", QString("general")));
    EXPECT_EQ(delegate.received, QStringList{"delegate:general"});
    EXPECT_FALSE(router.sendAction("presentHostSwapPairing:", {})) << "the pane is out of the chain";
    EXPECT_FALSE(router.sendAction("noSuchAction:", {}));
    EXPECT_EQ(pane->presented, 1);
}

} // namespace

