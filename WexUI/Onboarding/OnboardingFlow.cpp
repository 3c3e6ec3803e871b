/*
 * Runs a sequence of steps as a state machine whose state changes on one queue while the steps'
 * blocking work runs on the task pool. A button press goes through perform() to the step's action
 * and, for the primary one, on to next(), which has advance() try one candidate after another
 * until makeCurrent() or finish() ends the search. Results return to the main queue with the value
 * move_ had when the work began; a different value there means that a later move has taken over.
 * The tasks share one stop source, which finish() and the destructor trigger.
 */
#include "WexUI/Onboarding/OnboardingFlow.hpp"

#include "WexUI/WexUILog.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexBase/Error.hpp"

#include <algorithm>

namespace WexUI {

namespace {

// What an action or needsToRun() ended with.
struct Outcome {
    // Not set together with failure: a cancelled run carries no message, and a normal return
    // leaves both at their defaults.
    bool cancelled = false;
    std::optional<std::string> failure;
};

template <class F>
Outcome runCatching(F&& body) {
    // Handlers are tried in order, so cancellation is sorted out before it could count as a
    // failure, and a WexBase::Error gives its own description rather than what(). The last handler
    // keeps an exception of an unknown type from leaving the task, so the main-queue half that
    // calls the completion still gets queued.
    try {
        body();
        return {};
    } catch (const WexFoundation::CancellationError&) {
        return {.cancelled = true, .failure = std::nullopt};
    } catch (const WexBase::Error& error) {
        return {.failure = error.errorDescription()};
    } catch (const std::exception& error) {
        return {.failure = std::string(error.what())};
    } catch (...) {
        return {.failure = std::string("The step failed.")};
    }
}

void call(const OnboardingFlow::Completion& done) {
    if (done) done();
}

} // namespace

// weak_from_this() yields nothing until a std::shared_ptr owns the flow, so a step's flow() is
// still null while this runs. The initial step is linked by itself because the list may lack it;
// link() copes with a step that is in both.
OnboardingFlow::OnboardingFlow(std::vector<OnboardingStepPtr> steps, OnboardingStepPtr initialStep,
                               platform::dispatch::DispatchQueue mainQueue)
    : mainQueue_(std::move(mainQueue)), steps_(std::move(steps)), step_(std::move(initialStep)) {
    for (const auto& step : steps_.value()) link(step);
    if (const auto initial = step_.value()) link(initial);
}

OnboardingFlow::~OnboardingFlow() {
    stop_.request_stop();
    for (const auto& weak : linked_) {
        // clearFlow() compares the pointer first, so a step that another flow has linked in the
        // meantime keeps its newer link.
        if (const auto step = weak.lock()) step->clearFlow(this);
    }
}

const platform::dispatch::DispatchQueue& OnboardingFlow::mainQueue() const { return mainQueue_; }

void OnboardingFlow::assertOnMainQueue() const { WEX_ASSERT_ON_QUEUE(mainQueue_); }

// Remembers each living step once, for the destructor to unlink. The references are weak so that
// steps the flow has moved past can go, and expired entries are dropped on each call so the list
// does not grow with steps made by identifier.
void OnboardingFlow::link(const OnboardingStepPtr& step) {
    if (!step) return;
    step->setFlow(this);
    std::erase_if(linked_, [](const std::weak_ptr<OnboardingStep>& weak) { return weak.expired(); });
    const bool known = std::any_of(linked_.begin(), linked_.end(), [&](const auto& weak) { return weak.lock() == step; });
    if (!known) linked_.push_back(step);
}

void OnboardingFlow::activate() {
    assertOnMainQueue();
    if (const auto current = step_.value(); current && !isFinished()) {
        current->refresh();
        current->didBecomeActive();
    }
}

void OnboardingFlow::setSteps(std::vector<OnboardingStepPtr> steps, ActivateInitialStep activate) {
    assertOnMainQueue();
    for (const auto& step : steps) link(step);
    // Copied before the list is moved into steps_, which may leave the parameter empty.
    const auto first = steps.empty() ? nullptr : steps.front();
    if (steps != steps_.value()) steps_.set(std::move(steps));
    if (activate == ActivateInitialStep::yes && first) makeCurrent(first);
}

std::vector<OnboardingStepPtr> OnboardingFlow::steps() const { return steps_.value(); }

WexFoundation::Publisher<std::vector<OnboardingStepPtr>> OnboardingFlow::stepsChanges() const {
    return steps_.publisher();
}

OnboardingStepPtr OnboardingFlow::step() const { return step_.value(); }

WexFoundation::Publisher<OnboardingStepPtr> OnboardingFlow::stepChanges() const { return step_.publisher(); }

void OnboardingFlow::go(OnboardingStepPtr step) {
    assertOnMainQueue();
    if (step) makeCurrent(std::move(step));
}

// Goes through the virtual go(step), so an override of that one sees moves by identifier too. True
// means that a step was found; on a finished flow the move itself still changes nothing.
bool OnboardingFlow::go(const std::string& id) {
    assertOnMainQueue();
    auto step = instantiateStep(id);
    if (!step) {
        logger().errorLog("No step with the id " + id + "; staying on the current step");
        return false;
    }
    go(std::move(step));
    return true;
}

void OnboardingFlow::makeCurrent(OnboardingStepPtr step) {
    if (isFinished()) return;
    // A move in flight (next(), a default action) is overtaken.
    ++move_;
    // Tested after the increment: going to the step that is already current still drops a pending
    // move, but does not run refresh() or didBecomeActive() again.
    if (step == step_.value()) return;
    link(step);
    // Cleared before the new step is announced, so a stepChanges() subscriber does not find the
    // previous step's error beside it.
    if (actionError_.value()) actionError_.set(std::nullopt);
    step_.set(step);
    step->refresh();
    step->didBecomeActive();
}

void OnboardingFlow::next(Completion done) {
    assertOnMainQueue();
    if (isFinished()) return call(done);
    // The new number is this move's ticket. With move_ at 4, next() takes 5; a go() during the
    // check raises it to 6, and the result that carries 5 is dropped.
    const auto move = ++move_;
    advance(step_.value(), move, std::move(done));
}

// Asks for the step after `after` here, then whether it needs to run on the
// task pool, and goes on from it here until a step runs or none is left.
void OnboardingFlow::advance(OnboardingStepPtr after, std::uint64_t move, Completion done) {
    // Works from `after`, not from the current step, which stays in place during the search. With
    // steps A, B, C and B not needed, next() on A checks B, calls advance(B) with the same ticket,
    // checks C and only then replaces A.
    auto candidate = after ? nextStep(after) : nullptr;
    if (!candidate) {
        finish();
        return call(done);
    }
    link(candidate);
    WexFoundation::Task<>::start([weak = weak_from_this(), main = mainQueue_, stop = stop_.get_token(), candidate,
                                  move, done = std::move(done)] {
        bool runs = true;
        const auto outcome = runCatching([&] { runs = candidate->needsToRun(stop); });
        main.async([weak, candidate, move, done, runs, outcome] {
            const auto self = weak.lock();
            // A cancelled check also ends the search: the current step stays and no further
            // candidate is tried.
            if (!self || self->move_ != move || self->isFinished() || outcome.cancelled) return call(done);
            // A step that cannot tell whether it is needed is shown.
            if (outcome.failure) {
                self->logger().errorLog("needsToRun of " + candidate->id() + " failed: " + *outcome.failure);
            }
            if (runs || outcome.failure) {
                self->makeCurrent(candidate);
                return call(done);
            }
            self->advance(candidate, move, done);
        });
    });
}

void OnboardingFlow::performDefaultAction(Completion done) { perform(Action::primary, std::move(done)); }
void OnboardingFlow::performSecondaryAction(Completion done) { perform(Action::secondary, std::move(done)); }
void OnboardingFlow::performTertiaryAction(Completion done) { perform(Action::tertiary, std::move(done)); }

void OnboardingFlow::perform(Action action, Completion done) {
    assertOnMainQueue();
    const auto step = step_.value();
    // One action of a step at a time: a second press while it runs is ignored.
    if (!step || isFinished() || step->isLoading()) return call(done);
    if (actionError_.value()) actionError_.set(std::nullopt);
    // Set here, before the task starts, so that the isLoading() test above already refuses a press
    // that comes before the worker has begun.
    step->setIsLoading(true);
    // Read without incrementing, because starting an action overtakes no move; the number only
    // shows later whether one happened meanwhile.
    const auto move = move_;
    WexFoundation::Task<>::start([weak = weak_from_this(), main = mainQueue_, stop = stop_.get_token(), step, action,
                                  move, done = std::move(done)] {
        const auto outcome = runCatching([&] {
            switch (action) {
            case Action::primary: return step->performAction(stop);
            case Action::secondary: return step->performSecondaryAction(stop);
            case Action::tertiary: return step->performTertiaryAction(stop);
            }
        });
        main.async([weak, step, action, move, done, outcome] {
            // The task holds the step strongly and this comes before the flow is looked up, so the
            // loading state ends even when the flow has gone.
            step->setIsLoading(false);
            const auto self = weak.lock();
            if (!self) return call(done);
            // The action may have outlived its step's turn. Its failure is still logged then, but
            // is not shown as the error of whichever step is current now.
            const bool stillHere = self->step_.value() == step && !self->isFinished();
            if (outcome.failure) {
                self->logger().errorLog("The action of " + step->id() + " failed: " + *outcome.failure);
                if (stillHere) self->actionError_.set(outcome.failure);
                return call(done);
            }
            // The ticket matters even when the step is unchanged: a go() to the same step or a
            // next() made during the action raises move_, and moving on here as well would
            // overtake that request.
            if (outcome.cancelled || action != Action::primary || !stillHere || self->move_ != move) return call(done);
            self->next(done);
        });
    });
}

std::optional<std::string> OnboardingFlow::actionError() const { return actionError_.value(); }

WexFoundation::Publisher<std::optional<std::string>> OnboardingFlow::actionErrorChanges() const {
    return actionError_.publisher();
}

void OnboardingFlow::finish() {
    assertOnMainQueue();
    if (isFinished()) return;
    // Drops results still on their way, including those of work that ignores the stop token. The
    // stop source is never replaced, so a finished flow cannot be started again.
    ++move_;
    stop_.request_stop();
    finished_.set(true);
}

bool OnboardingFlow::isFinished() const { return finished_.value(); }

WexFoundation::Publisher<bool> OnboardingFlow::finishedChanges() const { return finished_.publisher(); }

WexFoundation::DiskLog OnboardingFlow::logger() const { return WexUILog::onboarding(); }

bool OnboardingFlow::disablesCloseWindowKeyboardShortcut() const { return false; }

// Compares pointers, not identifiers, and a step listed twice is found at its first place. Null
// makes advance() finish the flow.
OnboardingStepPtr OnboardingFlow::nextStep(const OnboardingStepPtr& step) {
    const auto steps = steps_.value();
    const auto found = std::find(steps.begin(), steps.end(), step);
    if (found == steps.end() || std::next(found) == steps.end()) return nullptr;
    return *std::next(found);
}

OnboardingStepPtr OnboardingFlow::instantiateStep(const std::string& id) {
    for (const auto& step : steps_.value()) {
        if (step->id() == id) return step;
    }
    return nullptr;
}

} // namespace WexUI
