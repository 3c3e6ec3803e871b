// The feedback form's presenter offscreen, over a scripted feedback client
// and scripted steps: the step list, one window per presentation cycle,
// every way of closing it, the handlers at each stage, the weak links and
// the frame kept in the settings.

#include "Wexlo/Diagnostics/FeedbackFormPresenter.hpp"

#include "Wexlo/Diagnostics/DeviceListDumpStep.hpp"
#include "Wexlo/Diagnostics/MobileDeviceStateDumpStep.hpp"
#include "Wexlo/Diagnostics/PreferencesDumpStep.hpp"

#include "WexUI/DeviceActions/DeviceActionsClient.hpp"
#include "WexUI/TestSupport/FakeHelper.hpp"

#include "feedback-core/tests/FormFixture.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"
#include "platform/workspace/InMemoryWorkspace.hpp"

#include "testing/TemporaryFolder.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

#include <gtest/gtest.h>

using namespace Wexlo;
using TellkitCore::DiagnosisStepType;
using TellkitCore::Feedback;
using Model = TellkitCore::FeedbackFormViewModel;

namespace {

// A step type that only names itself (the presenter never runs steps).
DiagnosisStepType namedStep(const std::string& name, std::int64_t order) {
    // Only the order, file name and title are set. The tests below read the file name back through
    // names(), and the order alone decides where the step lands in the presenter's list.
    DiagnosisStepType type;
    type.order = order;
    type.fileName = name;
    type.title = [name] { return name; };
    return type;
}

std::vector<std::string> names(const std::vector<DiagnosisStepType>& steps) {
    std::vector<std::string> result;
    for (const auto& step : steps) result.push_back(step.fileName);
    return result;
}

// customDiagnostics as a test sets it, restored afterwards.
struct CustomDiagnostics {
    // The current list is copied into saved before the body replaces it. The destructor then puts
    // it back even when a failed assertion leaves the test early, so one test's steps do not reach
    // the next.
    explicit CustomDiagnostics(std::vector<DiagnosisStepType> types) : saved(FeedbackFormPresenter::customDiagnostics()) {
        FeedbackFormPresenter::customDiagnostics() = std::move(types);
    }
    ~CustomDiagnostics() { FeedbackFormPresenter::customDiagnostics() = saved; }
    std::vector<DiagnosisStepType> saved;
};

// Everything the presenter needs is held here as a member, so a test can prepare it before
// presenting and inspect it afterwards. Tests that present set preSelectedReasonID, the handlers
// or the stored frame first, then call presentAndWait().
class Presenter : public ::testing::Test {
protected:
    Presenter() { client->config = FormTesting::standardConfig(); }
    ~Presenter() override {
        // Closes what a test left open, so the presenter's cycle ends.
        if (presenter && presenter->window()) closeFromTitleBar(*presenter->window());
        // Work queued by the close runs here, while the members that the handlers and options
        // refer to still exist; they are destroyed only after this body ends.
        settle();
    }

    // The notification center, the group defaults and the settings are passed as plain pointers to
    // what the fixture owns, so a presenter made from these options must not be used after the
    // fixture. The workspace and alerts are shared instead.
    FeedbackFormPresenter::Options options() {
        return {.model = {.appVersion = LodoFoundation::SoftwareVersion{2, 3, 4},
                          .appBuildNumber = 512,
                          .appShortVersion = "2.3.4",
                          .operatingSystemBuildCode = [] { return std::optional<std::string>("24A335B"); },
                          .notificationCenter = &center,
                          .systemRoot = folder.path().string()},
                .window = {.workspace = workspace,
                           .alerts = alerts,
                           .adapter = {.groupDefaults = groupSuite.get()},
                           .osMajorVersion = 26,
                           .animationDuration = 0},
                .settings = settings.get()};
    }

    // Replaces the fixture's presenter and hooks both outcome handlers to its counters. The
    // counters are not reset, so a test that makes several presenters and checks the counts has to
    // clear them itself. No diagnosis steps are given; a test that needs some calls make()
    // directly.
    std::shared_ptr<FeedbackFormPresenter> makePresenter(FeedbackFormPresenter::Options given) {
        presenter = FeedbackFormPresenter::make({}, client, std::move(given));
        presenter->windowDidClose = [this] { ++windowDidCloseCalls; };
        presenter->didSubmitFeedback = [this](const Feedback& feedback) { submitted.push_back(feedback); };
        return presenter;
    }
    std::shared_ptr<FeedbackFormPresenter> makePresenter() { return makePresenter(options()); }

    // Lets the main queue and the event loop run what is queued.
    static void settle() {
        // The condition is never true, so each turn lasts its full 10 ms, about 50 ms in all. Use
        // it to show that nothing further happens; to wait for something expected, use waitFor
        // with a real condition.
        for (int turn = 0; turn < 5; ++turn) WexTesting::waitFor([] { return false; }, std::chrono::milliseconds(10));
    }
    QQuickView* view() const {
        // The cast is unchecked and relies on the presenter's window being a QQuickView. A null
        // window stays null, but the presenter itself must exist.
        return static_cast<QQuickView*>(presenter->window());
    }
    bool presentAndWait() {
        presenter->present();
        // view() is asked again on each check because the window may not be there at first.
        // Exposure alone is not enough: tests call methods on the root object, so the form must
        // have loaded too.
        return WexTesting::waitFor([&] { return view() && view()->isExposed() && view()->rootObject(); });
    }
    // Where centring puts the window on its screen.
    static QPoint centred(const QWindow& window) {
        // A QWindow's position leaves out the frame while frameGeometry() includes it, so the left
        // and top margins are added back. For an area of 1000 by 800 at the origin and a frame of
        // 620 by 700 with a 30 pixel title bar and no side borders, x is 190 and y is 50 + 30 =
        // 80.
        const auto area = window.screen()->availableGeometry();
        const auto frame = window.frameGeometry();
        return {area.x() + (area.width() - frame.width()) / 2 + window.frameMargins().left(),
                area.y() + (area.height() - frame.height()) / 2 + window.frameMargins().top()};
    }
    // Fills the loaded form, submits it and waits for the outcome.
    bool submit() {
        const auto& model = presenter->viewModelForTesting();
        // A configuration that never loads ends in false here. No reason is chosen in this method;
        // its callers set preSelectedReasonID before presenting.
        if (!WexTesting::waitFor([&] { return model->config().has_value(); })) return false;
        // The model's operations belong to the main queue.
        const bool canSubmit = platform::dispatch::mainQueue().sync([&] {
            // Filling in, checking and submitting happen in one block on the queue, so no other
            // work of that queue comes between the check and the submission.
            model->setSubject("It breaks");
            model->setMessage("The window closes by itself.");
            if (!model->canSubmit()) return false;
            model->submit();
            return true;
        });
        if (!canSubmit) return false;
        // Only the submitted state counts. A submission that fails runs into the timeout and
        // returns false, so callers assert on the result.
        return WexTesting::waitFor(
            [&] { return model->state().value().kind() == Model::State::Case::submitted; });
    }
    // The window manager's close (the title bar's close button).
    static void closeFromTitleBar(QWindow& window) {
        // sendEvent delivers synchronously and does not take ownership, so the event can live on
        // the stack, and what the close handler does directly is visible as soon as this returns.
        QCloseEvent event;
        QCoreApplication::sendEvent(&window, &event);
    }

    // Members are destroyed in reverse order. The folder comes before the two defaults stores
    // opened inside it, and the presenter comes after the objects its options point to, so each
    // goes before what it depends on.
    WexTesting::TemporaryFolder folder;
    platform::dispatch::NotificationCenter center;
    std::shared_ptr<FormTesting::ScriptedClient> client = std::make_shared<FormTesting::ScriptedClient>();
    std::shared_ptr<platform::workspace::InMemoryWorkspace> workspace =
        std::make_shared<platform::workspace::InMemoryWorkspace>();
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    std::shared_ptr<platform::defaults::Defaults> groupSuite = platform::defaults::Defaults::open("group", folder.path());
    std::shared_ptr<platform::defaults::Defaults> settings = platform::defaults::Defaults::open("settings", folder.path());
    std::shared_ptr<FeedbackFormPresenter> presenter;
    int windowDidCloseCalls = 0;
    std::vector<Feedback> submitted;
};

} // namespace

TEST(FeedbackFormPresenterSteps, LibraryStepsThenCustomOnesSortedStablyByOrder) {
    struct Case {
        std::string name;
        std::vector<DiagnosisStepType> custom;
        std::vector<std::string> expected;
    };
    // The expected lists pin the library's orders from outside. Crash Logs precedes a custom step
    // of order 0, Application Logs falls after 10 but still precedes the custom 50s, and System
    // Profile comes after 60. B and C share order 50 and keep their listed order, which an
    // unstable sort would not guarantee.
    const std::vector<Case> cases = {
        {"no custom types", {}, {"Crash Logs", "Application Logs", "System Profile"}},
        {"equal orders: the library's first, custom ones as listed",
         {namedStep("B", 50), namedStep("A", 0), namedStep("C", 50)},
         {"Crash Logs", "A", "Application Logs", "B", "C", "System Profile"}},
        {"the application's seven",
         {namedStep("Device Information", 10), namedStep("Preferences Information", 5),
          namedStep("Mobile Device Information", 6), namedStep("Process Diagnostics", 60)},
         {"Crash Logs", "Preferences Information", "Mobile Device Information", "Device Information",
          "Application Logs", "Process Diagnostics", "System Profile"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Constructed inside the loop, so the previous list is back before the next case installs
        // its own.
        CustomDiagnostics custom(test.custom);
        EXPECT_EQ(names(FeedbackFormPresenter::instantiate(nullptr, {})->steps()), test.expected);
    }
}

TEST(FeedbackFormPresenterSteps, ChangingCustomDiagnosticsLeavesAMadePresenterAsItWas) {
    CustomDiagnostics custom({namedStep("A", 7)});
    const auto earlier = FeedbackFormPresenter::instantiate(nullptr, {});
    // Assigned directly, past the guard, which still restores the list it saved at the start.
    // Orders 7 and 8 both fall between Crash Logs and Application Logs, so only the name tells
    // which list a presenter took.
    FeedbackFormPresenter::customDiagnostics() = {namedStep("B", 8)};
    EXPECT_EQ(names(earlier->steps()), (std::vector<std::string>{"Crash Logs", "A", "Application Logs", "System Profile"}));
    EXPECT_EQ(names(FeedbackFormPresenter::instantiate(nullptr, {})->steps()),
              (std::vector<std::string>{"Crash Logs", "B", "Application Logs", "System Profile"}));
}

// The runner's 120 s would cut the process diagnostics short: the model's
// runner gets at least the minimum the application gives.
TEST_F(Presenter, RunnerGetsAtLeastTheMinimumStepDeadline) {
    using std::chrono::seconds;
    struct Case {
        std::chrono::milliseconds given;
        std::chrono::milliseconds minimum;
        std::chrono::milliseconds expected;
    };
    // The larger value wins: 120 s against a minimum of 300 s gives 300 s, while 600 s stays 600
    // s. The second case shows that the minimum is not also a ceiling.
    for (const auto& test : {Case{seconds(120), seconds(300), seconds(300)}, Case{seconds(600), seconds(300), seconds(600)}}) {
        auto given = options();
        given.model.runnerOptions.stepDeadline = test.given;
        given.minimumStepDeadline = test.minimum;
        EXPECT_EQ(makePresenter(given)->viewModelForTesting()->runner()->stepDeadline(), test.expected);
    }
}

TEST_F(Presenter, TwoPresentationsShowOneWindowCentredAgainWithTheReasonHandedEachTime) {
    makePresenter();
    presenter->preSelectedReasonID = 1;
    ASSERT_TRUE(presentAndWait());
    auto* window = view();
    EXPECT_EQ(window->title(), "Send Wexlo Feedback");
    EXPECT_EQ(window->width(), 620);
    // Polled rather than compared once, since the window system may apply a move after the window
    // is already exposed.
    ASSERT_TRUE(WexTesting::waitFor([&] { return window->position() == centred(*window); }));
    // Loading the form used the reason and cleared it.
    const auto& model = presenter->viewModelForTesting();
    ASSERT_TRUE(WexTesting::waitFor([&] { return model->feedback().value().reason.id == 1; }));
    EXPECT_EQ(model->preSelectedReasonID(), std::nullopt);

    // Moves the window off centre first; otherwise the centring check after the second
    // presentation would pass even if present() did nothing.
    window->setPosition(0, 0);
    presenter->preSelectedReasonID = 2;
    presenter->present();
    EXPECT_EQ(view(), window);
    // The form is already loaded, so nothing consumes the second reason and it can still be read
    // from the model.
    EXPECT_EQ(model->preSelectedReasonID(), std::optional<std::int64_t>(2));
    EXPECT_TRUE(WexTesting::waitFor([&] { return window->position() == centred(*window); }));
    EXPECT_EQ(windowDidCloseCalls, 0);
}

// The title bar's close reports the close once and never a submission, even
// of a submitted form; the window is released and the frame kept.
TEST_F(Presenter, TitleBarCloseReportsTheCloseOnceAndNoSubmission) {
    makePresenter();
    presenter->preSelectedReasonID = 1;
    ASSERT_TRUE(presentAndWait());
    ASSERT_TRUE(submit());
    closeFromTitleBar(*view());
    // Checked before and again after settling: the first check shows the report comes during the
    // close itself, the second that no queued work repeats it.
    EXPECT_EQ(windowDidCloseCalls, 1);
    EXPECT_EQ(presenter->window(), nullptr);
    settle();
    EXPECT_EQ(windowDidCloseCalls, 1);
    EXPECT_TRUE(submitted.empty());
    const auto frame = settings->value("NSWindow Frame FeedbackFormV2");
    ASSERT_TRUE(frame.has_value());
    EXPECT_NE(frame->stringValue(), nullptr);
}

// The form's own close control: the window closes (reported once through
// the window's close), and only a submitted form reports its feedback.
TEST_F(Presenter, CloseActionReportsTheFeedbackOnlyWhenSubmitted) {
    for (const bool succeeds : {false, true}) {
        SCOPED_TRACE(succeeds ? "submitted" : "failed");
        // Both passes share one fixture, so the counts of the first must be cleared before the
        // second.
        windowDidCloseCalls = 0;
        submitted.clear();
        client->configFailure = succeeds ? std::nullopt : std::optional<std::string>("no configuration");
        makePresenter();
        presenter->preSelectedReasonID = 1;
        ASSERT_TRUE(presentAndWait());
        const auto& model = presenter->viewModelForTesting();
        if (succeeds) {
            ASSERT_TRUE(submit());
        } else {
            ASSERT_TRUE(WexTesting::waitFor([&] { return model->state().value().kind() == Model::State::Case::failed; }));
        }
        // Calls the form's own close function by name on the root object. It takes a different
        // route from closeFromTitleBar(), and the count below must still be one.
        QMetaObject::invokeMethod(view()->rootObject(), "close");
        EXPECT_EQ(windowDidCloseCalls, 1);
        EXPECT_EQ(presenter->window(), nullptr);
        settle();
        EXPECT_EQ(windowDidCloseCalls, 1);
        // Asserted rather than expected, because front() below must not be called on an empty
        // vector.
        ASSERT_EQ(submitted.size(), succeeds ? 1u : 0u);
        if (succeeds) {
            EXPECT_EQ(submitted.front().subject, std::optional<std::string>("It breaks"));
        }
    }
}

TEST_F(Presenter, PresentingAfterACloseBuildsANewWindowOverTheSameModel) {
    makePresenter();
    presenter->preSelectedReasonID = 1;
    ASSERT_TRUE(presentAndWait());
    const auto model = presenter->viewModelForTesting();
    ASSERT_TRUE(submit());
    // A QPointer becomes null when its object is destroyed. Comparing raw addresses would prove
    // less, as a new window could be allocated where the old one was.
    QPointer<QQuickView> first = view();
    closeFromTitleBar(*view());
    settle();
    // The closed window is gone, so the one presented next is new.
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(presentAndWait());
    EXPECT_EQ(presenter->viewModelForTesting(), model);
    // Closing and presenting again does not reset the model, so the new window opens on the form
    // already submitted.
    EXPECT_EQ(model->state().value().kind(), Model::State::Case::submitted);
    EXPECT_EQ(windowDidCloseCalls, 1);
}

// Each handler takes effect at its own moment: the regional flag when the
// model is made, the regional action at each call, the update check per window.
TEST_F(Presenter, HandlersReplacedAtEachStage) {
    makePresenter();
    std::vector<std::string> calls;
    presenter->checkForUpdatesHandler = [&] { calls.push_back("updates 1"); };
    presenter->openMarrekSupportPageHandler = [&] { calls.push_back("support 1"); };
    ASSERT_TRUE(presentAndWait());
    const auto model = presenter->viewModelForTesting();
    presenter->isMarrekUser = true;
    EXPECT_FALSE(model->isMarrekUser());

    // Both handlers are replaced while the first window is open. That window keeps the update
    // check it was built with, giving "updates 1", while the support action looks up the current
    // handler when called, giving "support 2".
    presenter->checkForUpdatesHandler = [&] { calls.push_back("updates 2"); };
    presenter->openMarrekSupportPageHandler = [&] { calls.push_back("support 2"); };
    QMetaObject::invokeMethod(view()->rootObject(), "checkForUpdates");
    // The first pair of parentheses fetches the action from the model, the second runs it.
    model->openMarrekSupportPage()();
    closeFromTitleBar(*view());
    settle();
    ASSERT_TRUE(presentAndWait());
    // This window was built after the replacement, so it calls the second update handler.
    QMetaObject::invokeMethod(view()->rootObject(), "checkForUpdates");
    EXPECT_EQ(calls, (std::vector<std::string>{"updates 1", "support 2", "updates 2"}));
}

// Once its owner lets go and no window holds it, the presenter is gone; the
// model's regional-support action then does nothing.
TEST_F(Presenter, WeakLinksDoNothingOnceThePresenterIsGone) {
    makePresenter();
    int supportCalls = 0;
    presenter->openMarrekSupportPageHandler = [&] { ++supportCalls; };
    ASSERT_TRUE(presentAndWait());
    // A copy of the shared pointer keeps the model alive after the presenter goes, so its action
    // can still be called below.
    const auto model = presenter->viewModelForTesting();
    std::weak_ptr<FeedbackFormPresenter> weak = presenter;
    presenter.reset();
    // The open window holds it.
    ASSERT_FALSE(weak.expired());
    // view() would dereference the presenter pointer just reset, so the window is reached through
    // the weak one. The temporary from lock() keeps the presenter alive until the close has been
    // delivered.
    closeFromTitleBar(*weak.lock()->window());
    settle();
    EXPECT_TRUE(weak.expired());
    model->openMarrekSupportPage()();
    EXPECT_EQ(supportCalls, 0);
    EXPECT_EQ(windowDidCloseCalls, 1);
}

// A stored frame is restored before the window is centred; a malformed one
// is ignored.
TEST_F(Presenter, StoredFrameIsRestoredAndAMalformedOneIgnored) {
    struct Case {
        std::string stored;
        int width;
    };
    // A usable frame is four numbers, x, y, width and height, with a positive width. The negative
    // width, the missing or extra number and the letters each fall back to the default width of
    // 620.
    for (const auto& test : {Case{"10 20 700 640", 700}, Case{"10 20 -700 640", 620}, Case{"10 20 700", 620},
                             Case{"10 20 700 640 9", 620}, Case{"a b c d", 620}}) {
        SCOPED_TRACE(test.stored);
        // Written anew on each pass, because closing the window stores its frame under this same
        // key.
        settings->setValue(WexBase::Value(test.stored), "NSWindow Frame FeedbackFormV2");
        makePresenter();
        ASSERT_TRUE(presentAndWait());
        // Only the width is checked: centring moves the window after the restore, so the stored
        // position does not survive.
        EXPECT_EQ(view()->width(), test.width);
        closeFromTitleBar(*view());
        settle();
    }
}

namespace {

// A device list of one row.
class OneRowList : public DeviceListSource {
public:
    void start() override {}
    Fetched fetchFilteredDevices() override {
        return std::vector<WexBase::Value>{WexBase::Value(WexBase::Value::Dictionary{{"nameWithPart", WexBase::Value("ZorPods")}})};
    }
};

} // namespace

// A report whose reason needs the application's logs carries the three
// dumps as files with their names and extensions.
TEST_F(Presenter, AReportCarriesTheThreeDumpFiles) {
    auto config = FormTesting::standardConfig();
    // Reason 3 requires the application's logs, and preselecting it below is what brings the dumps
    // into the report.
    config.reasons.push_back({.id = 3, .title = "Devices", .appLogs = Feedback::Requirement::required});
    client->config = config;
    auto helper = std::make_shared<WexUI::FakeHelper>();
    helper->setMobileStateSnapshotData({'b', 'p', 'l', 'i', 's', 't'});
    auto actions = std::make_shared<WexUI::DeviceActionsClient>(helper, platform::dispatch::mainQueue(),
                                                                 WexUI::DeviceActionsClient::Options{});
    const std::vector<DiagnosisStepType> steps = {
        PreferencesDumpStep::type({.dump = [] {
            return TellkitCore::PreferencesDump(false, {}, {}, {});
        }}),
        MobileDeviceStateDumpStep::type({.actionsClient = actions}),
        DeviceListDumpStep::type({.makeListClient = [] { return std::make_shared<OneRowList>(); },
                                  .mainQueue = platform::dispatch::mainQueue()}),
    };
    // Made directly because makePresenter() passes no steps. The fixture's outcome handlers are
    // therefore not attached, and the test reads the client's uploads instead.
    presenter = FeedbackFormPresenter::make(steps, client, options());
    presenter->preSelectedReasonID = 3;
    ASSERT_TRUE(presentAndWait());
    ASSERT_TRUE(submit());
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& upload : client->uploads) files.emplace_back(upload.id, upload.fileExtension);
    // The whole vector is compared, so the files must arrive in the order the steps were given,
    // and any extra upload fails the test.
    EXPECT_EQ(files, (std::vector<std::pair<std::string, std::string>>{{"Preferences Information", "json"},
                                                                       {"Mobile Device Information", "plist"},
                                                                       {"Device Information", "json"}}));
}
