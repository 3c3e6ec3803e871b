/*
 * Drives the uninstall flow and its view model from the chosen kind to the closing alert, with
 * scripted tasks in place of the ones that delete things. The fixture records which tasks ran,
 * which window callbacks fired and how often the application was asked to quit. Flow and step are
 * used inside sync blocks on the main queue, and results are checked after the queues have been
 * drained. The intro step is shared by the whole process, so the fixture clears its choice before
 * each test.
 */
#include "UninstallFixture.hpp"

#include "Wexlo/Uninstall/DeletePreferencesUninstallTask.hpp"
#include "Wexlo/Uninstall/UninstallFlow.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <future>

using namespace UninstallTesting;
using Strings = WexFoundation::LocalizedStrings;
using Wexlo::UninstallError;
using Wexlo::UninstallKind;

namespace {

// A task that reports what the test scripted, and records that it ran.
class ScriptedTask final : public Wexlo::UninstallerTask {
public:
    // The ran list belongs to the fixture and is only pointed to, so it has to outlive the task.
    ScriptedTask(std::string name, std::string title, WexBase::Outcome<void> outcome, std::vector<std::string>* ran)
        : name_(std::move(name)), title_(std::move(title)), outcome_(std::move(outcome)), ran_(ran) {}
    std::string className() const override { return name_; }
    std::string localizedTitle() const override { return title_; }
    void perform(Completion completion) override {
        ran_->push_back(name_);
        // Posts the completion instead of calling it, so perform() returns before the next task
        // starts, as with a task that finishes later.
        platform::dispatch::postToMain([completion = std::move(completion), outcome = outcome_] { completion(outcome); });
    }

private:
    std::string name_, title_;
    WexBase::Outcome<void> outcome_;
    std::vector<std::string>* ran_;
};

// The callbacks given to the flow capture this fixture and write to its counters and lists.
class UninstallFlowTest : public UninstallTest {
protected:
    UninstallFlowTest() {
        // The intro step lives for the process: each test starts with no choice.
        main().sync([] { Wexlo::UninstallIntroStep::processWide()->setSelectedKind(std::nullopt); });
    }

    // Looks the queue up on each call and so gets the test queue that the base fixture installed.
    static platform::dispatch::DispatchQueue main() { return platform::dispatch::mainQueue(); }

    // Builds a task type whose applicability and outcome are fixed in advance. With applies false
    // the task should never be made, so its name must be absent from ran.
    Wexlo::UninstallTaskType scripted(const std::string& name, const std::string& title, WexBase::Outcome<void> outcome,
                                      bool applies = true) {
        return {name, [applies](const Wexlo::UninstallContext&) { return applies; },
                [=, this](const Wexlo::UninstallContext&) -> std::shared_ptr<Wexlo::UninstallerTask> {
                    return std::make_shared<ScriptedTask>(name, title, outcome, &ran);
                }};
    }

    // A flow has to be made on the main queue, hence the hop around makeFlowOnMain().
    std::shared_ptr<Wexlo::UninstallFlow> makeFlow() {
        return main().sync([&] { return makeFlowOnMain(); });
    }
    // The window roles append to events, which lets a test check their order. closeFlowWindow
    // stays empty because no test here cancels the flow.
    std::shared_ptr<Wexlo::UninstallFlow> makeFlowOnMain() {
        return Wexlo::UninstallFlow::make(
            {.viewModel = {.context = context, .terminate = [this] { ++terminations; }, .farewellIconPath = ":/Uninstall.svg"},
             .windows = {.hasFlowWindow = [this](const Wexlo::UninstallFlow&) { return windowOpen; },
                         .closeSettingsWindow = [this] { events.push_back("close settings"); },
                         .beginModalSession =
                             [this](const Wexlo::UninstallFlow&) {
                                 events.push_back("modal");
                                 // This is the session's end function, which the view model calls
                                 // in finish() before it presents the alert.
                                 return [this] { events.push_back("modal ended"); };
                             }}});
    }

    // Presses the default button and waits until the flow has applied the
    // action and the run it started has gone as far as it can.
    void press(Wexlo::UninstallFlow& flow) {
        std::promise<void> done;
        main().sync([&] { flow.performDefaultAction([&] { done.set_value(); }); });
        // Waits outside the sync block: the step's action itself needs the main queue through
        // waitOnMain(), so waiting on that queue would block the very work being waited for.
        done.get_future().wait();
        // Each task's completion is one more post to the main queue. Seven tasks need eight turns,
        // one for runTasks() and one for each completion, while a single drain() makes only three
        // passes; four calls make twelve.
        for (int round = 0; round < 4; ++round) drain();
    }

    // Chooses the kind and presses "Continue".
    void runThrough(Wexlo::UninstallFlow& flow, const UninstallKind& kind) {
        main().sync([&] {
            flow.activate();
            // The choice goes to the process-wide step, which is the one the flow shows first.
            Wexlo::UninstallIntroStep::processWide()->setSelectedKind(kind);
        });
        press(flow);
    }

    std::vector<std::string> ran;
    std::vector<std::string> events;
    // Read at the moment of the press, so a test can open or close the window on an existing flow.
    bool windowOpen = true;
    int terminations = 0;
};

// Mixes each kind of outcome in one run to show that no failure stops the chain and that the alert
// sorts them properly: notes first, then the errors in run order.
TEST_F(UninstallFlowTest, RunsEveryTaskListsEachFailureInOrderAndQuitsOnce) {
    // Borrows the real id for the farewell title and log line, but brings its own texts and tasks.
    // It sets no sentence for kept preferences.
    const UninstallKind kind{"fullUninstall", "Full", "", "Uninstall completed.",
                             {scripted("Succeeds", "A", {}),
                              scripted("FailsCaches", "", UninstallError::warning("Some caches couldn't be deleted.")),
                              scripted("Cancelled", "Delete Local Preferences", UninstallError::cancelled()),
                              scripted("NotApplicable", "N", UninstallError::warning("never"), false),
                              scripted("FailsQuietly", "Q", UninstallError(UninstallError::Level::critical, std::nullopt)),
                              scripted("FailsApplication", "", UninstallError::warning("Oops, at /opt/wexlo")),
                              // A note follows the final message, not among the errors.
                              scripted("LeftToThePackageManager", "", UninstallError::note("The package manager removes it.")),
                              // A cause of another domain counts as a warning.
                              scripted("FailsOnDisk", "D", WexBase::DomainError("org.example.Disk", 28, "The disk is full."))}};
    const auto flow = makeFlow();
    runThrough(*flow, kind);

    // Seven of the eight types ran: the inapplicable one was filtered out before its task was
    // made, and the failed and cancelled ones did not hold up those behind them.
    EXPECT_EQ(ran, (std::vector<std::string>{"Succeeds", "FailsCaches", "Cancelled", "FailsQuietly", "FailsApplication",
                                             "LeftToThePackageManager", "FailsOnDisk"}));
    // The settings window closes before the modal session begins, and the session ends only when
    // the run is over.
    EXPECT_EQ(events, (std::vector<std::string>{"close settings", "modal", "modal ended"}));
    EXPECT_TRUE(flow->shouldHideCloseButton().value());
    EXPECT_EQ(main().sync([&] { return flow->step()->id(); }), Wexlo::UninstallProgressStep::stepID());
    EXPECT_EQ(logs.linesHolding("Resolved tasks Succeeds,FailsCaches,Cancelled,FailsQuietly,FailsApplication,"
                                "LeftToThePackageManager,FailsOnDisk for uninstall kind fullUninstall"),
              1u);
    EXPECT_EQ(logs.linesHolding("Running task "), 7u);
    EXPECT_EQ(logs.linesHolding("finish()"), 1u);

    // The alert is still open here, which is why no quit has been counted until it is answered
    // below.
    ASSERT_EQ(alerts->openCount(), 1u);
    const auto alert = alerts->presented().back();
    EXPECT_EQ(alert.messageText, "Goodbye 👋🏻");
    EXPECT_EQ(alert.iconPath, ":/Uninstall.svg");
    // Both empty-title failures are listed; the one without a sentence adds no line.
    EXPECT_EQ(alert.informativeText,
              "Uninstall completed.\n\nThe package manager removes it.\n\nSome errors occurred:\n\nSome caches couldn't be deleted.\nOops, at /opt/wexlo\n"
              "The disk is full.");
    EXPECT_EQ(alert.buttons, std::vector<std::string>{Strings::RESTART_HELPER_ALERT_CONFIRM_QUIT_BUTTON()});
    EXPECT_EQ(terminations, 0);
    alerts->answer(0);
    drain();
    EXPECT_EQ(terminations, 1);

    // The progress step never lets the flow move on.
    press(*flow);
    EXPECT_EQ(main().sync([&] { return flow->step()->id(); }), Wexlo::UninstallProgressStep::stepID());
    EXPECT_TRUE(main().sync([&] { return flow->step()->defaultButtonDisabled(); }));
}

// The closing alert says what was done: with the preferences kept, the
// reset-data kind says so (not that they were removed), alone when nothing
// failed; the full kind's sentence holds either way.
TEST_F(UninstallFlowTest, TheFinalMessageSaysWhetherThePreferencesWereKept) {
    // The view model recognises the preferences task by its class name, so the scripted task has
    // to carry the real one.
    const std::string preferences = Wexlo::DeletePreferencesUninstallTask::kClassName;
    const struct {
        // Pointing is enough, as the kinds are static and outlive the test.
        const UninstallKind* kind;
        WexBase::Outcome<void> preferencesOutcome;
        const char* title;
        std::string text;
    } cases[] = {
        {&UninstallKind::dataCleanup(), UninstallError::cancelled(), "Finished",
         Strings::UNINSTALL_KIND_RESET_DATA_PREFERENCES_KEPT_FINAL_MESSAGE()},
        {&UninstallKind::dataCleanup(), {}, "Finished", Strings::UNINSTALL_KIND_RESET_DATA_FINAL_MESSAGE()},
        {&UninstallKind::fullUninstall(), UninstallError::cancelled(), "Goodbye 👋🏻", "Uninstall completed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind->id + (c.preferencesOutcome.hasValue() ? " deleting" : " keeping"));
        ran.clear();
        // Clears away the alert of the case before, so that the check for exactly one open alert
        // holds in each round.
        alerts->dismissAll();
        drain();
        // A copy keeps the real id and texts while its tasks are swapped for scripted ones; the
        // shared kind is const and stays untouched.
        auto kind = *c.kind;
        kind.taskTypes = {scripted(preferences, "Delete Local Preferences", c.preferencesOutcome),
                          scripted("Succeeds", "", {})};
        // A run of its own each (a flow's intro step is the process's).
        const auto model = Wexlo::UninstallViewModel::make(
            {.context = context, .terminate = [this] { ++terminations; }, .farewellIconPath = ":/Uninstall.svg"});
        // There is no window in this test, so no modal session is passed and finish() has none to
        // end.
        main().sync([&] { model->start(kind, nullptr); });
        for (int round = 0; round < 4; ++round) drain();
        // The second task runs in each case, including those where the preferences task was
        // cancelled.
        EXPECT_EQ(ran, (std::vector<std::string>{preferences, "Succeeds"}));
        ASSERT_EQ(alerts->openCount(), 1u);
        EXPECT_EQ(alerts->presented().back().messageText, c.title);
        EXPECT_EQ(alerts->presented().back().iconPath.empty(), kind.id == "dataCleanup") << "a reset shows no farewell image";
        EXPECT_EQ(alerts->presented().back().informativeText, c.text);
    }
    // Only the last case's alert is still open, so dismissing it must add exactly one quit.
    const auto quits = terminations;
    alerts->dismissAll();
    drain();
    EXPECT_EQ(terminations, quits + 1) << "whatever the answer";
}

// Covers the two ways "Continue" can fail before a run starts.
TEST_F(UninstallFlowTest, WithoutItsWindowOrAKindTheFlowStaysOnTheIntro) {
    windowOpen = false;
    const auto flow = makeFlow();
    runThrough(*flow, UninstallKind::dataCleanup());
    EXPECT_EQ(main().sync([&] { return flow->actionError(); }), "Can't get flow window");
    EXPECT_EQ(main().sync([&] { return flow->step()->id(); }), Wexlo::UninstallIntroStep::stepID());
    // The missing window is noticed before anything else happens: the settings window was not
    // closed, no modal session began and the close button is still there.
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(flow->shouldHideCloseButton().value());

    // With the window back, the missing kind is the only reason left for the next press to fail.
    // The same flow is pressed again, so a failed action must leave it usable.
    windowOpen = true;
    main().sync([&] { Wexlo::UninstallIntroStep::processWide()->setSelectedKind(std::nullopt); });
    press(*flow);
    EXPECT_EQ(main().sync([&] { return flow->actionError(); }), "Internal error: selectedKind is nil in performAction()");
    EXPECT_TRUE(ran.empty());
}

// Checks both directions from no choice, across both ends of the list and from a kind the list
// does not know.
TEST_F(UninstallFlowTest, ArrowKeysWrapThroughTheKinds) {
    const auto flow = makeFlow();
    const auto& step = Wexlo::UninstallIntroStep::processWide();
    struct Case {
        std::optional<std::string> from;
        bool down;
        std::string to;
    };
    // The list order is dataCleanup, basicUninstall, fullUninstall. Down from fullUninstall is (2
    // + 1) % 3 = 0, and up from dataCleanup is (0 + 3 - 1) % 3 = 2.
    const Case cases[] = {
        {std::nullopt, true, "dataCleanup"},   {std::nullopt, false, "fullUninstall"},
        {"dataCleanup", true, "basicUninstall"}, {"basicUninstall", true, "fullUninstall"},
        {"fullUninstall", true, "dataCleanup"},  {"dataCleanup", false, "fullUninstall"},
        {"fullUninstall", false, "basicUninstall"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.from ? *c.from : "nothing") + (c.down ? " down" : " up"));
        const auto selected = main().sync([&] {
            std::optional<UninstallKind> from;
            for (const auto& kind : flow->viewModel()->availableKinds()) {
                if (c.from && kind.id == *c.from) from = kind;
            }
            // Sets the start of each case explicitly; with no starting id this clears what the
            // case before left selected.
            step->setSelectedKind(from);
            c.down ? step->selectNextKind() : step->selectPreviousKind();
            return step->selectedKind().value();
        });
        ASSERT_TRUE(selected);
        EXPECT_EQ(selected->id, c.to);
    }
    // A kind the list does not hold stays chosen.
    const UninstallKind stranger{"other", "", "", "", {}};
    // The stranger's id is not found in the list, so both moves return without changing anything.
    main().sync([&] {
        step->setSelectedKind(stranger);
        step->selectNextKind();
        step->selectPreviousKind();
    });
    EXPECT_EQ(step->selectedKind().value(), stranger);
}

TEST_F(UninstallFlowTest, ContinueIsDisabledWithoutAKindAndReopeningKeepsTheChoice) {
    const auto& step = Wexlo::UninstallIntroStep::processWide();
    {
        // The flow lives only in this block, while the step and its choice outlast it.
        const auto flow = makeFlow();
        main().sync([&] { flow->activate(); });
        EXPECT_TRUE(main().sync([&] { return step->defaultButtonDisabled(); }));
        EXPECT_EQ(main().sync([&] { return step->defaultButtonTitle(); }), "Continue");

        int announcements = 0;
        // The sink is called at once with the current value, so the count is already 1 before any
        // change.
        const auto token = step->selectedKind().sink([&](const auto&) { ++announcements; });
        main().sync([&] {
            step->setSelectedKind(UninstallKind::basicUninstall());
            // Has the same id as the kind set just before and therefore counts as no change,
            // despite its different title.
            step->setSelectedKind(UninstallKind{"basicUninstall", "same id", "", "", {}});
        });
        EXPECT_EQ(announcements, 2) << "the value at subscription, then one change";
        EXPECT_FALSE(main().sync([&] { return step->defaultButtonDisabled(); }));
    }
    // The window closed while choosing; the next one starts with the earlier choice.
    const auto reopened = makeFlow();
    main().sync([&] { reopened->activate(); });
    // Compares pointers: the second flow shows the very same step object, not an equal one.
    EXPECT_EQ(main().sync([&] { return reopened->step(); }), step);
    EXPECT_EQ(step->selectedKind().value(), UninstallKind::basicUninstall());
    // Activation evaluates the button again from the kept choice, so "Continue" can be pressed
    // without choosing anew.
    EXPECT_FALSE(main().sync([&] { return step->defaultButtonDisabled(); }));
}

} // namespace
