#pragma once

// One step of a step machine (OnboardingFlow.hpp): its texts, its buttons and
// what they do. Subclasses override what they change; everything has a
// default.
//
// GUARANTEES
// - The properties (title, button titles ...) are read on the flow's main
//   queue; needsToRun() and the actions run on a worker of the task pool with
//   a stop token that the flow requests when it finishes or goes away.
// - An action that returns normally lets the flow move on (the default
//   action only); one that throws WexFoundation::CancellationError keeps the
//   step current and counts as no failure; any other exception keeps the
//   step current and is the flow's actionError().
// - isLoading and defaultButtonDisabled announce real changes only.
// - updateProperties() runs on the main queue when the step becomes current
//   and again, while it is current, after each change of state it observes
//   (observeChanges()); each run ends with propertiesChanged().
//
//   class PairStep : public WexUI::OnboardingStep {
//   public:
//       static const std::string& stepID();            // the class-level identifier
//       PairStep() : OnboardingStep(stepID()) { observeChanges(controller_->finished()); }
//       std::string title() const override { return "Pair"; }
//       void performAction(std::stop_token stop) override { controller_->pair(stop); throw WexFoundation::CancellationError(); }
//   };

#include "WexFoundation/Coding/Color.hpp"
#include "WexFoundation/Concurrency/Published.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace WexUI {

class OnboardingFlow;

class OnboardingStep : public std::enable_shared_from_this<OnboardingStep> {
public:
    // The content height a step gets when it names none.
    static constexpr double kDefaultMinimumContentHeight = 500;

    virtual ~OnboardingStep();

    OnboardingStep(const OnboardingStep&) = delete;
    OnboardingStep& operator=(const OnboardingStep&) = delete;

    // The identifier the subclass passed in: its class-level identifier,
    // which OnboardingFlow::instantiateStep() compares.
    const std::string& id() const;
    // The flow that holds this step or made it current; none before that and
    // after the flow is gone.
    std::shared_ptr<OnboardingFlow> flow() const;
    // The flow's logger prefixed with the step's id (the onboarding logger
    // without a flow).
    WexFoundation::DiskLog logger() const;

    // True while one of the step's actions runs (the bar shows a spinner).
    bool isLoading() const;
    WexFoundation::Publisher<bool> isLoadingChanges() const;
    void setIsLoading(bool loading);
    // The default button shows but cannot be pressed.
    bool defaultButtonDisabled() const;
    WexFoundation::Publisher<bool> defaultButtonDisabledChanges() const;
    void setDefaultButtonDisabled(bool disabled);
    // Announced after updateProperties() and by propertiesChanged(): the
    // navigation and the bar read the properties again.
    WexFoundation::Publisher<int> propertyChanges() const;

    // Moves the flow past this step, as a default action that returns
    // normally would; nothing when the step is not the flow's current one.
    void skip();

    // -- Overridable, read on the main queue.
    // The name telemetry records for the step (default: id()).
    virtual std::string telemetryName() const;
    virtual std::string title() const;
    virtual std::optional<std::string> subtitle() const;
    // None: kDefaultMinimumContentHeight.
    virtual std::optional<double> minimumContentHeight() const;
    virtual bool wantsScrollableContent() const;
    // A button without a title is not shown. Default: "Continue".
    virtual std::optional<std::string> defaultButtonTitle() const;
    virtual std::optional<std::string> secondaryButtonTitle() const;
    virtual std::optional<std::string> tertiaryButtonTitle() const;
    // None: the accent colour.
    virtual std::optional<WexFoundation::Color> defaultButtonTintColor() const;
    virtual bool hidesHeader() const;
    virtual bool hidesNavigation() const;
    virtual bool wantsSafeAreaBackdrop() const;
    // Default: true.
    virtual bool wantsDefaultPadding() const;
    // Runs when the step becomes current, after updateProperties().
    virtual void didBecomeActive();
    // Recomputes state that depends on observed values (observeChanges()).
    virtual void updateProperties();

    // -- Overridable, run on a worker of the task pool.
    // False: the flow passes over the step (default: true).
    virtual bool needsToRun(std::stop_token stop);
    // The default, secondary and tertiary buttons' actions (default: nothing).
    virtual void performAction(std::stop_token stop);
    virtual void performSecondaryAction(std::stop_token stop);
    virtual void performTertiaryAction(std::stop_token stop);

protected:
    explicit OnboardingStep(std::string id);

    // Each value `changes` announces after this call reruns updateProperties()
    // on the main queue while the step is current (a burst of changes reruns
    // it once). `onChange`, when given, first receives the announced value
    // there: a Published value announces before it stores, so the rerun must
    // not read it back. Lasts as long as the step.
    template <class T>
    void observeChanges(WexFoundation::Publisher<T> changes, std::function<void(const T&)> onChange = {});

    // Tells the navigation and the bar to read the properties again.
    void propertiesChanged();

private:
    friend class OnboardingFlow;

    struct Link;
    void observeAnnouncements(const std::function<WexBase::Cancellable(std::function<void(std::function<void()>)>)>& subscribe);
    void setFlow(OnboardingFlow* flow);
    void clearFlow(const OnboardingFlow* flow);
    // Runs updateProperties() and announces the change.
    void refresh();

    const std::string id_;
    std::shared_ptr<Link> link_;
    WexFoundation::Published<bool> isLoading_{false};
    WexFoundation::Published<bool> defaultButtonDisabled_{false};
    WexFoundation::Subject<int> propertyChanges_;
    mutable WexBase::UnfairLock mutex_;
    std::vector<WexBase::Cancellable> observations_ WEX_GUARDED_BY(mutex_);
};

template <class T>
void OnboardingStep::observeChanges(WexFoundation::Publisher<T> changes, std::function<void(const T&)> onChange) {
    observeAnnouncements([changes = std::move(changes), onChange = std::move(onChange)](
                             std::function<void(std::function<void()>)> announce) {
        return changes.sink([announce = std::move(announce), onChange](const T& value) {
            announce(onChange ? std::function<void()>([onChange, value] { onChange(value); }) : std::function<void()>());
        });
    });
}

} // namespace WexUI
