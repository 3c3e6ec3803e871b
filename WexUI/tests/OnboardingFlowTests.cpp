// The step machine on a main queue of its own: moves, skips, cancellation,
// failures, identifiers, finishing, observed state and overtaken moves.

#include "WexUI/Onboarding/OnboardingFlow.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexBase/Error.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <future>
#include <sstream>

using namespace WexUI;
using WexTesting::Inbox;

namespace {

// Drives an onboarding flow with scripted steps and checks where it stops and what it reports. A
// table of command lists covers the plain moves: each case builds its own steps and flow, sends
// commands on the flow's main queue, and compares the steps shown, the error and the action
// counts. Other tests hold an action open to move or finish in the middle of it, check the link
// from a step to its flow, and watch a step that follows a published value. Where work ends later,
// the test thread waits on a future or an inbox.
enum class Ending { returns, cancels, fails };

// A step whose answers the case sets.
class ScriptedStep : public OnboardingStep {
public:
    ScriptedStep(std::string id, bool needed, Ending ending) : OnboardingStep(std::move(id)), needed_(needed), ending_(ending) {}

    bool needsToRun(std::stop_token) override { return needed_; }
    // Counts the run before it throws, so a cancelled or failed action still shows up in the
    // action counts.
    void performAction(std::stop_token) override {
        ++actions;
        if (ending_ == Ending::cancels) throw WexFoundation::CancellationError();
        if (ending_ == Ending::fails) throw WexBase::Error("The device did not answer.");
    }
    void performSecondaryAction(std::stop_token) override { ++secondaryActions; }

    std::atomic<int> actions{0};
    std::atomic<int> secondaryActions{0};

private:
    const bool needed_;
    const Ending ending_;
};

// Runs flow members on its main queue and waits for their completions.
class FlowDriver {
public:
    explicit FlowDriver(std::shared_ptr<OnboardingFlow> flow) : flow_(std::move(flow)) {}

    template <class F>
    auto onMain(F&& work) {
        return flow_->mainQueue().sync(std::forward<F>(work));
    }

    // Runs a member that takes a completion and waits until it has run.
    void await(void (OnboardingFlow::*member)(OnboardingFlow::Completion)) {
        // The completion shares ownership of the promise, so one that runs after the wait below
        // has timed out still finds it alive. It may run only once, as a second set_value would
        // throw.
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        // The sync returns before the wait starts, so the main queue is free for whatever the
        // member still has to do there.
        onMain([&] { (flow_.get()->*member)([done] { done->set_value(); }); });
        ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

private:
    std::shared_ptr<OnboardingFlow> flow_;
};

struct StepScript {
    std::string id;
    bool needed = true;
    Ending ending = Ending::returns;
};

// One row of the table: the steps to build, the commands to send in order, and the state expected
// after the last of them.
struct FlowCase {
    std::string name;
    std::vector<StepScript> steps;
    // "default", "secondary", "next", "skip", "finish", "go:<id>".
    std::vector<std::string> commands;
    // The ids the flow showed, the first included.
    std::vector<std::string> shown;
    bool finished = false;
    std::optional<std::string> error{};
    // Default actions run per step id.
    std::map<std::string, int> actions{};
};

std::vector<std::string> ids(const std::vector<OnboardingStepPtr>& steps) {
    std::vector<std::string> result;
    for (const auto& step : steps) result.push_back(step ? step->id() : "none");
    return result;
}

} // namespace

TEST(OnboardingFlow, FlowsMoveSkipStayAndFinishAsTheirStepsAnswer) {
    // For example, with b and c not needed, the default action on a lands on d and shows {a, d}.
    // With a and an unneeded b, next finds nothing left to run, so the flow finishes and shown
    // stays {a}.
    const std::vector<FlowCase> cases = {
        {"a default action that returns moves on", {{"a"}, {"b"}}, {"default"}, {"a", "b"}, false, {}, {{"a", 1}}},
        {"steps that need not run are passed over", {{"a"}, {"b", false}, {"c", false}, {"d"}}, {"default"},
         {"a", "d"}},
        {"a cancelled action keeps its step, no error", {{"a", true, Ending::cancels}, {"b"}}, {"default"}, {"a"},
         false, {}, {{"a", 1}}},
        {"a failed action keeps its step and says why", {{"a", true, Ending::fails}, {"b"}}, {"default"}, {"a"}, false,
         "The device did not answer."},
        {"the secondary action stays", {{"a"}, {"b"}}, {"secondary"}, {"a"}, false, {}, {{"a", 0}}},
        {"an unknown id changes nothing", {{"a"}, {"b"}}, {"go:nope"}, {"a"}},
        {"a known id goes there", {{"a"}, {"b"}, {"c"}}, {"go:c", "go:a"}, {"a", "c", "a"}},
        {"going to the current step is no change", {{"a"}, {"b"}}, {"go:a"}, {"a"}},
        {"moving on from the last step finishes", {{"a"}, {"b"}}, {"default", "default"}, {"a", "b"}, true},
        {"only skipped steps left finishes", {{"a"}, {"b", false}}, {"next"}, {"a"}, true},
        {"skip moves past the current step", {{"a"}, {"b"}, {"c"}}, {"skip", "skip"}, {"a", "b", "c"}},
        {"nothing moves after finish", {{"a"}, {"b"}}, {"finish", "default", "next", "go:b"}, {"a"}, true, {},
         {{"a", 0}}},
        {"the failure clears when the step changes", {{"a", true, Ending::fails}, {"b"}}, {"default", "go:b"},
         {"a", "b"}},
    };
    platform::dispatch::DispatchQueue main("main");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<OnboardingStepPtr> steps;
        std::map<std::string, std::shared_ptr<ScriptedStep>> byId;
        for (const auto& script : test.steps) {
            auto step = std::make_shared<ScriptedStep>(script.id, script.needed, script.ending);
            byId[script.id] = step;
            steps.push_back(step);
        }
        // The first step is the initial one, so a case needs at least one step.
        auto flow = std::make_shared<OnboardingFlow>(steps, steps.front(), main);
        FlowDriver driver(flow);
        Inbox<std::string> shown;
        // The sink gets the current step on subscribing, which is why each expected list starts
        // with the first id.
        const auto token = flow->stepChanges().sink([&](const OnboardingStepPtr& step) { shown.push(step->id()); });
        for (const auto& command : test.commands) {
            if (command == "default") driver.await(&OnboardingFlow::performDefaultAction);
            else if (command == "secondary") driver.await(&OnboardingFlow::performSecondaryAction);
            else if (command == "next") driver.await(&OnboardingFlow::next);
            else if (command == "finish") driver.onMain([&] { flow->finish(); });
            else if (command == "skip") {
                // skip() hands the move to the main queue: wait for the step to change.
                const auto before = shown.values().size();
                // The count is read before the skip; read afterwards it could already include the
                // move, and the wait would be for one that never comes. With {a} shown, the wait
                // is for a second entry. Skipping from the last step would show no new one.
                driver.onMain([&] { flow->step()->skip(); });
                shown.waitFor(before + 1);
            } else if (command.rfind("go:", 0) == 0) {
                const auto id = command.substr(3);
                const bool went = driver.onMain([&] { return flow->go(id); });
                // The result tells whether the id is known, not whether the flow moved: "go:a"
                // while on a and "go:b" after finishing both expect true, though shown stays {a}.
                EXPECT_EQ(went, byId.count(id) == 1) << command;
            }
        }
        EXPECT_EQ(shown.values(), test.shown);
        EXPECT_EQ(flow->isFinished(), test.finished);
        EXPECT_EQ(flow->actionError(), test.error);
        // Counts are checked only for the ids a case names, and those must be among its steps,
        // since the lookup would otherwise yield a null step.
        for (const auto& [id, count] : test.actions) EXPECT_EQ(byId[id]->actions, count) << id;
        for (const auto& [id, step] : byId) EXPECT_FALSE(step->isLoading()) << id;
    }
}

TEST(OnboardingFlow, StepsLinkToTheFlowUntilItGoes) {
    platform::dispatch::DispatchQueue main("main");
    auto first = std::make_shared<ScriptedStep>("first", true, Ending::returns);
    auto made = std::make_shared<ScriptedStep>("made", true, Ending::returns);
    // The initial step is linked to the flow even though the list is empty.
    auto flow = std::make_shared<OnboardingFlow>(std::vector<OnboardingStepPtr>{}, first, main);
    EXPECT_EQ(first->flow(), flow);
    EXPECT_EQ(made->flow(), nullptr);

    // As the enrollment flow starts: an empty list, then the initial step as its list without activating it.
    main.sync([&] { flow->setSteps({first}, OnboardingFlow::ActivateInitialStep::no); });
    EXPECT_EQ(ids(flow->steps()), std::vector<std::string>{"first"});
    EXPECT_EQ(flow->step(), first);
    // A step outside the list can be gone to as well, and it is linked to the flow from then on.
    main.sync([&] { flow->go(made); });
    EXPECT_EQ(made->flow(), flow);

    // Drops the test's reference while both steps live on. Their links must not own the flow, or
    // it would survive this and flow() would still return it.
    flow.reset();
    EXPECT_EQ(first->flow(), nullptr);
    EXPECT_EQ(made->flow(), nullptr);
}

namespace {

// A step whose default action waits until the test lets it end, or until it
// is asked to stop.
class BlockingStep : public OnboardingStep {
public:
    explicit BlockingStep(std::string id) : OnboardingStep(std::move(id)) {}
    // Announces that it runs, then sleeps until release() or a stop request sets its flag and
    // wakes it. It can run once per step, because the started promise can be set only once.
    void performAction(std::stop_token stop) override {
        // Registered before the lock is taken: a stop already requested runs
        // the callback here, at once.
        std::stop_callback onStop(stop, [&] {
            std::lock_guard lock(mutex_);
            stopped = true;
            changed_.notify_all();
        });
        started.set_value();
        // Declared after the stop callback, so the lock is released before the callback is
        // destroyed. That destruction waits for a callback running on another thread, which itself
        // needs this mutex; the reverse order could deadlock.
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping, so a release or stop that came first is not
        // missed.
        changed_.wait(lock, [&] { return released || stopped; });
        // A stop wins over a release when both are set, so the action then ends as cancelled.
        if (stopped) throw WexFoundation::CancellationError();
    }
    void release() {
        std::lock_guard lock(mutex_);
        released = true;
        changed_.notify_all();
    }

    std::promise<void> started;
    // Set under the mutex by the stop callback; the test reads it once the press is done with.
    bool stopped = false;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released = false;
};

// Presses the default button of `step`, the flow's current step, and returns
// once its action runs; the future is ready when the press is done with.
std::future<void> startDefaultAction(OnboardingFlow& flow, BlockingStep& step) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    // A promise gives out its future once, so this helper can be used once per step.
    auto started = step.started.get_future();
    flow.mainQueue().sync([&] { flow.performDefaultAction([done] { done->set_value(); }); });
    // Without this wait a following move or finish could arrive before the action has begun, and
    // the test would not exercise an interruption.
    started.wait();
    return finished;
}

} // namespace

TEST(OnboardingFlow, AMoveAskedForDuringAnActionOvertakesIt) {
    platform::dispatch::DispatchQueue main("main");
    auto a = std::make_shared<BlockingStep>("a");
    auto b = std::make_shared<ScriptedStep>("b", true, Ending::returns);
    auto c = std::make_shared<ScriptedStep>("c", true, Ending::returns);
    auto flow = std::make_shared<OnboardingFlow>(std::vector<OnboardingStepPtr>{a, b, c}, a, main);
    std::vector<bool> loading;
    const auto token = a->isLoadingChanges().sink([&](const bool& value) { loading.push_back(value); });

    // The action stays blocked while the syncs below go through, so it must run off the main
    // queue.
    auto finished = startDefaultAction(*flow, *a);
    // A second press while the action runs is ignored.
    main.sync([&] { flow->performDefaultAction(); });
    main.sync([&] { flow->go(c); });
    // Left alone, an action that returns on a would move the flow to b. Here the flow has already
    // gone to c, and the late return must not move it.
    a->release();
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    EXPECT_EQ(flow->step(), c);
    // The initial value, then real changes only: on, off.
    EXPECT_EQ(loading, (std::vector<bool>{false, true, false}));
}

TEST(OnboardingFlow, FinishingAsksTheRunningActionToStopAndKeepsTheStep) {
    platform::dispatch::DispatchQueue main("main");
    auto a = std::make_shared<BlockingStep>("a");
    auto b = std::make_shared<ScriptedStep>("b", true, Ending::returns);
    auto flow = std::make_shared<OnboardingFlow>(std::vector<OnboardingStepPtr>{a, b}, a, main);
    std::vector<bool> finishedValues;
    const auto token = flow->finishedChanges().sink([&](const bool& value) { finishedValues.push_back(value); });

    auto finished = startDefaultAction(*flow, *a);
    main.sync([&] { flow->finish(); });
    // The second finish must announce nothing: the values expected below hold a single true.
    main.sync([&] { flow->finish(); });
    // Nothing releases the step here, so the press can end only if finishing passes a stop request
    // to the action. The resulting cancellation leaves no action error.
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    EXPECT_TRUE(a->stopped);
    EXPECT_EQ(flow->step(), a);
    EXPECT_EQ(flow->actionError(), std::nullopt);
    EXPECT_EQ(finishedValues, (std::vector<bool>{false, true}));
}

namespace {

// Shows how many devices a controller found; reruns on each change.
class CountingStep : public OnboardingStep {
public:
    explicit CountingStep(WexFoundation::Published<int>& devices) : OnboardingStep("counting") {
        // Keeps the announced value in the step itself, so the title and the button state work
        // from what was delivered and need not read the published value back.
        observeChanges<int>(devices.publisher(), [this](const int& value) { announced_ = value; });
    }
    void updateProperties() override {
        ++updates;
        setDefaultButtonDisabled(announced_ == 0);
    }
    std::string title() const override { return std::to_string(announced_) + " devices"; }

    // Read through the main queue in the test, where the reruns take place.
    int updates = 0;

private:
    int announced_ = 0;
};

} // namespace

TEST(OnboardingFlow, ObservedStateRerunsUpdatePropertiesOfTheCurrentStepWithTheAnnouncedValue) {
    platform::dispatch::DispatchQueue main("main");
    WexFoundation::Published<int> devices(0);
    auto counting = std::make_shared<CountingStep>(devices);
    auto other = std::make_shared<ScriptedStep>("other", true, Ending::returns);
    auto flow = std::make_shared<OnboardingFlow>(std::vector<OnboardingStepPtr>{counting, other}, counting, main);
    Inbox<int> propertyChanges;
    // The pushed 0 carries no meaning; the test waits on the number of entries.
    const auto token = counting->propertyChanges().sink([&](const int&) { propertyChanges.push(0); });

    main.sync([&] { flow->activate(); });
    // Activating runs updateProperties once, and with 0 devices announced that run disables the
    // default button.
    EXPECT_EQ(main.sync([&] { return counting->updates; }), 1);
    EXPECT_TRUE(counting->defaultButtonDisabled());

    // The rerun reads what was announced, even though a Published value
    // stores it only after announcing.
    devices.set(2);
    propertyChanges.waitFor(2);
    EXPECT_EQ(main.sync([&] { return counting->title(); }), "2 devices");
    EXPECT_FALSE(counting->defaultButtonDisabled());

    // Not current: the value is taken, but nothing reruns.
    main.sync([&] { flow->go(other); });
    // Taken after the move, so a rerun caused by the move itself is not held against the change
    // that follows.
    const int updatesBefore = main.sync([&] { return counting->updates; });
    devices.set(0);
    // Two empty passes through the main queue: the first lets work already queued finish, the
    // second covers work which that queued in turn. Only then does an unchanged count show that
    // nothing reran.
    main.sync([] {});
    main.sync([] {});
    EXPECT_EQ(main.sync([&] { return counting->updates; }), updatesBefore);
    // The title is built from the stored value on demand, so it shows the new 0 although
    // updateProperties did not run.
    EXPECT_EQ(main.sync([&] { return counting->title(); }), "0 devices");
}
