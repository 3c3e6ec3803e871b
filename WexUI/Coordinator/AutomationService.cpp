/*
 * Runs a registered action by its identifier on the worker queue. The look-up happens on the
 * caller's thread, so an unknown identifier is known at once; the outcome travels from the action
 * through AutomationContext to the log and then to the caller's callback.
 */
#include "WexUI/Coordinator/AutomationService.hpp"

#include "WexUI/WexUIConstants.hpp"

#include <string>
#include <utility>

namespace WexUI {

namespace {

// What the action hears of its run: started by automation; a failure is
// logged with its reason (a success at the default level), then the runner's
// caller hears the outcome.
class AutomationContext final : public WexCore::ActionContext {
public:
    AutomationContext(std::string identifier, platform::log::Logger logger, AutomationService::Finished finished)
        : identifier_(std::move(identifier)), logger_(std::move(logger)), finished_(std::move(finished)) {}
    std::string trigger() const override { return "automation"; }
    void actionFinished(WexBase::Outcome<void> outcome) override {
        if (const auto* failure = outcome.error()) {
            logger_.error("Action " + identifier_ + " failed: " + failure->errorDescription() + " (" + failure->domain() + " " +
                          std::to_string(failure->code()) + ")");
        } else {
            logger_.log(platform::log::Level::defaultLevel, "Action " + identifier_ + " done");
        }
        // Emptied before the call, so a second report is logged but does not reach the caller
        // again. The outcome is moved last because failure points into it.
        if (const auto finished = std::exchange(finished_, nullptr)) finished(std::move(outcome));
    }

private:
    const std::string identifier_;
    const platform::log::Logger logger_;
    AutomationService::Finished finished_;
};

} // namespace

AutomationService::AutomationService(std::shared_ptr<WexCore::ActionRegistry> registry,
                                     platform::dispatch::DispatchQueue workers)
    : registry_(std::move(registry)), workers_(std::move(workers)),
      logger_(WexUIConstants::subsystemName(), "AutomationService") {}

std::shared_ptr<WexCore::Action> AutomationService::run(const std::string& identifier, Finished finished) {
    auto action = registry_->action(identifier);
    if (!action) {
        logger_.error("No action is registered for " + identifier);
        // The callback is dropped uncalled here; null is the caller's only sign.
        return nullptr;
    }
    // Captures copies instead of this, so the job does not depend on the service still existing.
    // It is mutable so that the callback can be moved on into the context.
    workers_.async([action, identifier, logger = logger_, finished = std::move(finished)]() mutable {
        AutomationContext context(identifier, logger, std::move(finished));
        action->perform(context, {});
    });
    // Returned without waiting: the action may not have started yet, or may already be done.
    return action;
}

} // namespace WexUI
