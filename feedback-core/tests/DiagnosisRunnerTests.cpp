// The diagnosis runner with scripted steps on a queue of the test's own and
// a manual clock: which steps run, the item states, the completion, and the
// deadline that keeps a silent step from holding the submission.

#include "feedback-core/Diagnosis/BuiltInDiagnosisSteps.hpp"
#include "feedback-core/Diagnosis/DiagnosisRunner.hpp"

#include "platform/dispatch/Clock.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace TellkitCore;
using Case = DiagnosisItem::State::Case;

namespace {

// What the scripted steps do, by title.
struct Script {
    // Apart from silent, each action calls the completion before run() returns. The data tells
    // them apart: succeed sends one byte holding N, synchronous sends an empty buffer.
    enum class Action { succeed, fail, silent, synchronous };
    // Looked up with operator[], so a title without an entry gets the zero value, which is
    // succeed.
    std::map<std::string, Action> actions;
    std::map<std::string, DiagnosisStep::Completion> held;  // silent steps' completions
    // Counts stop() calls per title, whether they come from an item's stop action or from the
    // deadline.
    std::map<std::string, int> stops;
};
// The runner receives step types and not instances, so a test cannot hand its script to a step.
// The fixture sets this pointer before a test body runs and clears it afterwards; steps
// dereference it without a check.
Script* script = nullptr;

// Each N makes a distinct type with its own order and title, which is why one template can stand
// for several steps in a runner.
template <int N>
struct ScriptedStep final : DiagnosisStep {
    static constexpr std::int64_t order = N;
    static std::string title() { return "Step " + std::to_string(N); }
    static constexpr const char* fileName = "Scripted";
    // Declines just the feedback whose reason id equals N: with id 1, step 1 is left out and step
    // 2 would still run.
    static bool shouldRun(const Feedback& feedback) { return feedback.reason.id != N; }

    bool isRunning() const override { return true; }
    // Decides whether the item offers a stop action. It does not keep the deadline from calling
    // stop() on the other steps.
    bool isStoppable() const override { return N == 2; }
    std::string preferredFileExtension() const override { return "log"; }
    void stop() override { ++script->stops[title()]; }
    void run(const Feedback&, Completion completion) override {
        switch (script->actions[title()]) {
        case Script::Action::succeed: completion(WexBase::Data{static_cast<std::uint8_t>(N)}); break;
        case Script::Action::fail: completion(std::make_exception_ptr(std::runtime_error("broken"))); break;
        case Script::Action::synchronous: completion(WexBase::Data{}); break;
        // Keeping the completion lets a test deliver the result later, from its own thread, even
        // after the deadline or after the runner is gone.
        case Script::Action::silent: script->held[title()] = std::move(completion); break;
        }
    }
};

// A step type that defines only what it must.
struct PlainStep final : DiagnosisStep {
    // With no shouldRun and no preferredFileExtension defined here, this step shows the defaults:
    // it runs for the feedback given below, and its extension is "txt".
    static constexpr std::int64_t order = 7;
    static std::string title() { return "Plain"; }
    static constexpr const char* fileName = "Plain";
    bool isRunning() const override { return false; }
    void run(const Feedback&, Completion completion) override { completion(WexBase::Data{1, 2}); }
};

// Owns the script, clock, queue and published states of one test. The queue keeps a pointer to the
// clock, so the clock is declared before it: members are destroyed in reverse order and the queue
// must go first.
struct RunnerFixture : ::testing::Test {
    RunnerFixture() { script = &scripted; }
    ~RunnerFixture() override { script = nullptr; }

    std::shared_ptr<DiagnosisRunner> makeRunner(std::vector<DiagnosisStepType> types) {
        // The 120 seconds pass on the manual clock given to the queue, so a deadline fires when a
        // test advances the clock and not through real waiting.
        auto made = DiagnosisRunner::make(std::move(types), {.queue = queue, .stepDeadline = std::chrono::seconds(120)});
        // Records the kind of each item's state for every list received, so a test can check the
        // sequence and not just the end. A second makeRunner call replaces the token of the first.
        token = made->items().sink([this](const std::vector<DiagnosisItem>& items) {
            std::vector<Case> states;
            for (const auto& item : items) states.push_back(item.state().kind());
            published.push_back(states);
        });
        return made;
    }
    // Runs on the runner's queue and waits until it is idle again.
    void onQueue(const std::function<void()>& work) { queue.sync(work); }
    // An empty block returns after the blocks queued before it, so results handed over from the
    // test's thread have been applied by then.
    void drain() { queue.sync([] {}); }

    Script scripted;
    platform::dispatch::ManualClock clock;
    platform::dispatch::DispatchQueue queue{"runner", {.clock = &clock}};
    std::vector<std::vector<Case>> published;
    WexBase::Cancellable token;
};

} // namespace

TEST_F(RunnerFixture, StepsRunSideBySideAndTheCompletionWaitsForTheLast) {
    scripted.actions = {{"Step 1", Script::Action::succeed}, {"Step 2", Script::Action::fail},
                        {"Step 3", Script::Action::silent}};
    WexTesting::LogLines logs;
    auto runner = makeRunner({DiagnosisStepType::of<ScriptedStep<1>>(), DiagnosisStepType::of<ScriptedStep<2>>(),
                              DiagnosisStepType::of<ScriptedStep<3>>()});
    int completions = 0;
    // run() is called on the runner's own queue. The completion increments the counter there too,
    // and the drain before each check keeps the reads in order.
    onQueue([&] { runner->run(Feedback(), [&] { ++completions; }); });
    drain();
    EXPECT_EQ(completions, 0);
    // Published: the new list (all idle), then each started, then the two results.
    ASSERT_GE(published.size(), 5u);
    // Index 0 is a list from before the run. Index 1 is the new list, and 2 to 4 follow as the
    // three steps start, so index 4 is the first with all of them running.
    EXPECT_EQ(published[1], (std::vector<Case>{Case::idle, Case::idle, Case::idle}));
    EXPECT_EQ(published[4], (std::vector<Case>{Case::running, Case::running, Case::running}));
    EXPECT_TRUE(logs.contains("Will collect diagnostics: Step 1, Step 2, Step 3"));

    const auto items = runner->items().value();
    // The byte 1 is the N of the step, which ties the result to the right item.
    EXPECT_EQ(items[0].state(), DiagnosisItem::State::finished({1}));
    EXPECT_EQ(items[1].state().kind(), Case::failed);
    // Step 2 has failed and step 3 is still open: one failure neither ends the others nor triggers
    // the completion.
    EXPECT_EQ(items[2].state().kind(), Case::running);
    EXPECT_EQ(items[0].fileName(), "Scripted");
    EXPECT_EQ(items[0].fileExtension(), "log");
    EXPECT_FALSE(items[0].stop());
    ASSERT_TRUE(items[1].stop());  // only the stoppable step has the action
    items[1].stop()();
    EXPECT_EQ(scripted.stops["Step 2"], 1);

    // The last outstanding result arrives from the test's thread, so the queue has to be drained
    // before the counter is read.
    scripted.held["Step 3"](WexBase::Data{3});
    drain();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(runner->items().value()[2].state(), DiagnosisItem::State::finished({3}));
}

TEST_F(RunnerFixture, ASilentStepIsStoppedAtItsDeadlineAndItsLateResultDropped) {
    scripted.actions = {{"Step 1", Script::Action::silent}, {"Step 2", Script::Action::succeed}};
    auto runner = makeRunner({DiagnosisStepType::of<ScriptedStep<1>>(), DiagnosisStepType::of<ScriptedStep<2>>()});
    int completions = 0;
    onQueue([&] { runner->run(Feedback(), [&] { ++completions; }); });
    drain();
    // One second short of the 120-second deadline, nothing may have happened. The next second
    // reaches it exactly.
    clock.advance(std::chrono::seconds(119));
    drain();
    EXPECT_EQ(completions, 0);
    clock.advance(std::chrono::seconds(1));
    drain();
    EXPECT_EQ(completions, 1);
    // Step 1 says it is not stoppable, yet the deadline still calls its stop(), once.
    EXPECT_EQ(scripted.stops["Step 1"], 1);
    EXPECT_EQ(runner->items().value()[0].state().kind(), Case::failed);

    // The item has already failed. The late byte must neither turn it into a finished one nor run
    // the completion a second time.
    scripted.held["Step 1"](WexBase::Data{9});
    drain();
    EXPECT_EQ(runner->items().value()[0].state().kind(), Case::failed);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(scripted.stops["Step 2"], 0);  // a step that reported in time is left alone
}

TEST_F(RunnerFixture, OnlyApplicableStepsRunAndNoneCompletesAtOnce) {
    WexTesting::LogLines logs;
    scripted.actions = {{"Step 1", Script::Action::synchronous}};
    auto runner = makeRunner({DiagnosisStepType::of<ScriptedStep<1>>(), DiagnosisStepType::of<PlainStep>()});
    Feedback skipsOne;
    // Id 1 makes ScriptedStep<1> decline, so just the plain step is left in the list.
    skipsOne.reason.id = 1;
    int completions = 0;
    onQueue([&] { runner->run(skipsOne, [&] { ++completions; }); });
    drain();
    ASSERT_EQ(runner->items().value().size(), 1u);
    const auto plain = runner->items().value()[0];
    EXPECT_EQ(plain.id(), "Plain");
    EXPECT_EQ(plain.fileExtension(), "txt");  // the default
    EXPECT_EQ(completions, 1);

    auto none = makeRunner({DiagnosisStepType::of<ScriptedStep<1>>()});
    bool completedInline = false;
    onQueue([&] { none->run(skipsOne, [&] { completedInline = true; }); });
    // Checked without a drain: with no step to wait for, the completion has to run before the
    // block given to onQueue is done.
    EXPECT_TRUE(completedInline);
    EXPECT_TRUE(none->items().value().empty());
    EXPECT_TRUE(logs.contains("No diagnostics required, skipping collection"));
}

TEST_F(RunnerFixture, AReleasedRunnerDropsResults) {
    scripted.actions = {{"Step 1", Script::Action::silent}};
    auto runner = makeRunner({DiagnosisStepType::of<ScriptedStep<1>>()});
    int completions = 0;
    onQueue([&] { runner->run(Feedback(), [&] { ++completions; }); });
    // Ends the subscription and then gives up the test's reference to the runner. The held
    // completion and the pending deadline remain, and both must cope with the runner being gone.
    token.cancel();
    runner.reset();
    scripted.held["Step 1"](WexBase::Data{1});
    // 200 seconds is well past the 120-second deadline, so the timer is exercised as well as the
    // late result.
    clock.advance(std::chrono::seconds(200));
    drain();
    EXPECT_EQ(completions, 0);
}

TEST(BuiltInDiagnosisSteps, RunOnlyForRequiredDiagnosticsInTheirOrder) {
    const auto types = builtInDiagnosisSteps();
    ASSERT_EQ(types.size(), 3u);
    std::vector<std::int64_t> orders;
    std::vector<std::string> titles;
    for (const auto& type : types) {
        orders.push_back(type.order);
        titles.push_back(type.title());
    }
    // The list has to arrive already sorted, since the test compares it as returned.
    EXPECT_EQ(orders, (std::vector<std::int64_t>{0, 50, 100}));
    EXPECT_EQ(titles, (std::vector<std::string>{"Crash Logs", "Application Logs", "System Profile"}));
    EXPECT_EQ(types[2].explainer(), "This step can take up to a minute, please be patient.");
    EXPECT_FALSE(types[0].explainer());

    Feedback feedback;
    // Optional is not enough to start a step. Both fields are set to it, and the loop expects
    // every step to decline until one becomes required.
    feedback.reason.systemProfile = Feedback::Requirement::optional;
    feedback.reason.appLogs = Feedback::Requirement::optional;
    for (const auto& type : types) EXPECT_FALSE(type.shouldRun(feedback)) << type.title();
    feedback.reason.appLogs = Feedback::Requirement::required;
    EXPECT_TRUE(types[1].shouldRun(feedback));
    EXPECT_FALSE(types[1].make()->isStoppable());
}
