#pragma once

// The step machine of the onboarding, uninstall and enrollment windows: a
// list of steps, the current one, and the moves between them. Subclasses
// decide which step follows which (nextStep()) and make steps by identifier
// (instantiateStep()).
//
// GUARANTEES
// - Every state change (current step, step list, finished, actionError)
//   happens on the main queue given at construction and is announced there,
//   only when the value really changes. Call the members on that queue.
// - next() and the actions run their blocking parts (needsToRun(), the step's
//   action) on the task pool with a stop token; the result is applied on the
//   main queue. A move that another move overtook (go(), finish(), a later
//   next()) is dropped, so the last move asked for wins.
// - next() asks nextStep() for the step after the current one and passes over
//   every step whose needsToRun() answers false; when nextStep() gives none,
//   the flow finishes.
// - An action that throws WexFoundation::CancellationError keeps its step
//   current; another exception keeps it current too and becomes
//   actionError(). A default action that returns normally moves on (next()).
// - finish() ends the flow once: the windows showing it close, running work
//   is asked to stop, later moves do nothing.
// - The flow must be held by a std::shared_ptr; steps link back to it weakly.
//
//   auto flow = std::make_shared<EnrollmentFlow>(std::vector<StepPtr>{chooser}, chooser, mainQueue());
//   auto token = flow->stepChanges().sink([](const StepPtr& step) { show(step); });
//   flow->performDefaultAction();          // the chooser's action, then next()
//   flow->go("pairMac");                   // a step made by instantiateStep()

#include "WexUI/Onboarding/OnboardingStep.hpp"

#include "WexFoundation/Concurrency/Published.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace WexUI {

using OnboardingStepPtr = std::shared_ptr<OnboardingStep>;

class OnboardingFlow : public std::enable_shared_from_this<OnboardingFlow> {
public:
    // Runs on the main queue once the move or action has been applied (or dropped).
    using Completion = std::function<void()>;

    // Stores the steps; initialStep (which need not be among them) becomes
    // current without running its didBecomeActive() until the flow is shown
    // (activate()). mainQueue is where the flow's state lives.
    OnboardingFlow(std::vector<OnboardingStepPtr> steps, OnboardingStepPtr initialStep,
                   platform::dispatch::DispatchQueue mainQueue);
    // Asks running work to stop; steps lose their link to the flow.
    virtual ~OnboardingFlow();

    OnboardingFlow(const OnboardingFlow&) = delete;
    OnboardingFlow& operator=(const OnboardingFlow&) = delete;

    const platform::dispatch::DispatchQueue& mainQueue() const;

    // Runs the current step's updateProperties() and didBecomeActive(): the
    // window calls it once when it shows the flow.
    void activate();

    // Replaces the step list; with ActivateInitialStep::yes its first step
    // becomes current.
    enum class ActivateInitialStep { no, yes };
    void setSteps(std::vector<OnboardingStepPtr> steps, ActivateInitialStep activate);
    // The first element is the first step.
    std::vector<OnboardingStepPtr> steps() const;
    WexFoundation::Publisher<std::vector<OnboardingStepPtr>> stepsChanges() const;

    // The current step (none only when made without one).
    OnboardingStepPtr step() const;
    WexFoundation::Publisher<OnboardingStepPtr> stepChanges() const;

    // Makes step current (its updateProperties() and didBecomeActive() run).
    virtual void go(OnboardingStepPtr step);
    // The step that instantiateStep() makes for id; false, with nothing
    // changed and the refusal logged, for an unknown id.
    virtual bool go(const std::string& id);

    // Moves to the next step that needs to run, or finishes.
    void next(Completion done = {});

    // The current step's actions. The default one moves on when it returns
    // normally; the secondary and tertiary ones stay where the step leaves
    // the flow. The step shows isLoading while its action runs.
    void performDefaultAction(Completion done = {});
    void performSecondaryAction(Completion done = {});
    void performTertiaryAction(Completion done = {});
    // The description of the last action that failed (not cancelled); reset
    // when an action starts or the step changes.
    std::optional<std::string> actionError() const;
    WexFoundation::Publisher<std::optional<std::string>> actionErrorChanges() const;

    // Ends the flow and closes its windows; later calls do nothing. The
    // machine calls it when no step is left; an override that records the
    // outcome calls this one.
    virtual void finish();
    bool isFinished() const;
    WexFoundation::Publisher<bool> finishedChanges() const;

    // -- Overridable.
    // The flow's logger (class-level; default: the onboarding logger).
    virtual WexFoundation::DiskLog logger() const;
    // True: the window's close shortcut does nothing (default: false).
    virtual bool disablesCloseWindowKeyboardShortcut() const;
    // The step after `step` (main queue). Default: the one after it in
    // steps(); none after the last or for a step not in the list.
    virtual OnboardingStepPtr nextStep(const OnboardingStepPtr& step);
    // A step for id (main queue). Default: the step of that id in steps();
    // none for an unknown id.
    virtual OnboardingStepPtr instantiateStep(const std::string& id);

private:
    enum class Action { primary, secondary, tertiary };
    void perform(Action action, Completion done);
    void advance(OnboardingStepPtr after, std::uint64_t move, Completion done);
    void makeCurrent(OnboardingStepPtr step);
    void link(const OnboardingStepPtr& step);
    void assertOnMainQueue() const;

    platform::dispatch::DispatchQueue mainQueue_;
    // Main-queue state.
    std::vector<std::weak_ptr<OnboardingStep>> linked_;
    std::uint64_t move_ = 0;
    std::stop_source stop_;
    WexFoundation::Published<std::vector<OnboardingStepPtr>> steps_;
    WexFoundation::Published<OnboardingStepPtr> step_;
    WexFoundation::Published<std::optional<std::string>> actionError_;
    WexFoundation::Published<bool> finished_{false};
};

} // namespace WexUI
