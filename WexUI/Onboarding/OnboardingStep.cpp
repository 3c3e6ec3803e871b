/*
 * Holds a step's state and defaults, and turns announcements from any thread into updates on its
 * flow's main queue. Observers capture the shared Link instead of the step; through it they find
 * the flow, queue their callbacks and schedule one block for a burst. That block finds the step
 * again through the flow, runs the callbacks and calls refresh() if the step is current.
 * Announcements have no effect until a flow has linked the step.
 */
#include "WexUI/Onboarding/OnboardingStep.hpp"

#include "WexUI/Onboarding/OnboardingFlow.hpp"
#include "WexUI/WexUILog.hpp"

#include <atomic>
#include <thread>

namespace WexUI {

// The step's link to its flow, shared with the step's observations so that
// they need no reference to the step itself (they are made in constructors,
// before the step has an owner). The flow clears it when it goes.
struct OnboardingStep::Link {
    // Also guards the flow's lifetime: the flow's destructor takes this lock in clearFlow(), so it
    // cannot complete while lockFlow() is using the bare pointer.
    WexBase::UnfairLock mutex;
    OnboardingFlow* flow WEX_GUARDED_BY(mutex) = nullptr;
    std::vector<std::function<void()>> pending WEX_GUARDED_BY(mutex);
    // True from the first announcement of a burst until the main-queue block has taken the pending
    // callbacks.
    bool updateScheduled WEX_GUARDED_BY(mutex) = false;

    std::shared_ptr<OnboardingFlow> lockFlow() {
        WexBase::UnfairLockGuard lock(mutex);
        // weak_from_this() of a flow inside its destructor locks to nothing.
        return flow ? flow->weak_from_this().lock() : nullptr;
    }
};

OnboardingStep::OnboardingStep(std::string id) : id_(std::move(id)), link_(std::make_shared<Link>()) {}

OnboardingStep::~OnboardingStep() = default;

const std::string& OnboardingStep::id() const { return id_; }

std::shared_ptr<OnboardingFlow> OnboardingStep::flow() const { return link_->lockFlow(); }

WexFoundation::DiskLog OnboardingStep::logger() const {
    const auto owner = flow();
    return (owner ? owner->logger() : WexUILog::onboarding()).prefixed(id_);
}

bool OnboardingStep::isLoading() const { return isLoading_.value(); }
WexFoundation::Publisher<bool> OnboardingStep::isLoadingChanges() const { return isLoading_.publisher(); }
void OnboardingStep::setIsLoading(bool loading) {
    if (isLoading_.value() != loading) isLoading_.set(loading);
}

bool OnboardingStep::defaultButtonDisabled() const { return defaultButtonDisabled_.value(); }
WexFoundation::Publisher<bool> OnboardingStep::defaultButtonDisabledChanges() const {
    return defaultButtonDisabled_.publisher();
}
void OnboardingStep::setDefaultButtonDisabled(bool disabled) {
    if (defaultButtonDisabled_.value() != disabled) defaultButtonDisabled_.set(disabled);
}

WexFoundation::Publisher<int> OnboardingStep::propertyChanges() const { return propertyChanges_.publisher(); }

// The number is always 0 and carries nothing; the event itself is the message.
void OnboardingStep::propertiesChanged() { propertyChanges_.send(0); }

void OnboardingStep::skip() {
    const auto owner = flow();
    if (!owner) return;
    // shared_from_this() needs an owner, which a linked step has had, since link() takes a shared
    // pointer. Whether the step is current is tested inside the block, so a skip that arrives
    // after the flow has moved on does nothing.
    owner->mainQueue().async([owner, self = shared_from_this()] {
        if (owner->step() == self) owner->next();
    });
}

std::string OnboardingStep::telemetryName() const { return id_; }
std::string OnboardingStep::title() const { return {}; }
std::optional<std::string> OnboardingStep::subtitle() const { return std::nullopt; }
std::optional<double> OnboardingStep::minimumContentHeight() const { return std::nullopt; }
bool OnboardingStep::wantsScrollableContent() const { return false; }
std::optional<std::string> OnboardingStep::defaultButtonTitle() const { return std::string("Continue"); }
std::optional<std::string> OnboardingStep::secondaryButtonTitle() const { return std::nullopt; }
std::optional<std::string> OnboardingStep::tertiaryButtonTitle() const { return std::nullopt; }
std::optional<WexFoundation::Color> OnboardingStep::defaultButtonTintColor() const { return std::nullopt; }
bool OnboardingStep::hidesHeader() const { return false; }
bool OnboardingStep::hidesNavigation() const { return false; }
bool OnboardingStep::wantsSafeAreaBackdrop() const { return false; }
bool OnboardingStep::wantsDefaultPadding() const { return true; }
void OnboardingStep::didBecomeActive() {}
void OnboardingStep::updateProperties() {}
bool OnboardingStep::needsToRun(std::stop_token) { return true; }
// Returning normally counts as success, so the default button of a step that overrides nothing
// simply moves the flow on.
void OnboardingStep::performAction(std::stop_token) {}
void OnboardingStep::performSecondaryAction(std::stop_token) {}
void OnboardingStep::performTertiaryAction(std::stop_token) {}

void OnboardingStep::observeAnnouncements(
    const std::function<WexBase::Cancellable(std::function<void(std::function<void()>)>)>& subscribe) {
    // A Published value hands its current value to a new subscriber at once,
    // on the subscribing thread: that is no change.
    struct Registration {
        std::atomic<bool> done{false};
        // Tells the initial delivery apart from a real change that another thread announces while
        // subscribe() is still running; that one must get through.
        std::thread::id thread = std::this_thread::get_id();
    };
    auto registration = std::make_shared<Registration>();
    auto token = subscribe([link = link_, registration](std::function<void()> apply) {
        if (!registration->done && std::this_thread::get_id() == registration->thread) return;
        const auto owner = link->lockFlow();
        // Without a flow there is no queue to run on, so the announcement is dropped along with
        // its callback.
        if (!owner) return;
        {
            WexBase::UnfairLockGuard lock(link->mutex);
            if (apply) link->pending.push_back(std::move(apply));
            // The callback is stored under the same lock before this test, so a block that is
            // already scheduled will pick it up. Three quick announcements give one block, three
            // callbacks in order and one refresh.
            if (std::exchange(link->updateScheduled, true)) return;
        }
        owner->mainQueue().async([weak = std::weak_ptr<OnboardingFlow>(owner), link] {
            std::vector<std::function<void()>> pending;
            {
                // Taking the callbacks and resetting the flag under one lock loses nothing: a
                // later announcement schedules a new block. The callbacks run after the lock is
                // released, so one that causes another announcement does not block on it.
                WexBase::UnfairLockGuard lock(link->mutex);
                pending.swap(link->pending);
                link->updateScheduled = false;
            }
            const auto flow = weak.lock();
            if (!flow) return;
            // The step is reached through the flow, which keeps it alive
            // meanwhile; a step the flow let go of has nothing to update.
            OnboardingStepPtr step = flow->step();
            // The Link identifies the step, as each step makes its own. The current step is tried
            // first because it need not be in the list.
            const bool current = step && step->link_ == link;
            if (!current) {
                step = nullptr;
                for (const auto& held : flow->steps()) {
                    if (held->link_ == link) step = held;
                }
            }
            if (!step) return;
            // These run for a listed step that is not current too, so that its stored values are
            // up to date when its turn comes.
            for (const auto& apply : pending) apply();
            // Only the current step reruns; a step is refreshed when it
            // becomes current anyway.
            if (current && !flow->isFinished()) step->refresh();
        });
    });
    // Set once subscribe() has returned, so later announcements on this same thread count as
    // changes.
    registration->done = true;
    WexBase::UnfairLockGuard lock(mutex_);
    observations_.push_back(std::move(token));
}

void OnboardingStep::setFlow(OnboardingFlow* flow) {
    WexBase::UnfairLockGuard lock(link_->mutex);
    link_->flow = flow;
}

// Clears the link only if it still points to the flow that is going; a step since linked to
// another flow stays with that one.
void OnboardingStep::clearFlow(const OnboardingFlow* flow) {
    WexBase::UnfairLockGuard lock(link_->mutex);
    if (link_->flow == flow) link_->flow = nullptr;
}

// Recomputes first and announces second, so that subscribers who read the properties on the
// announcement get the new values.
void OnboardingStep::refresh() {
    updateProperties();
    propertiesChanged();
}

} // namespace WexUI
