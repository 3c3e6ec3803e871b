#include "WexUI/Coordinator/AutomationService.hpp"

#include "WexUI/WexUIConstants.hpp"

namespace WexUI {

namespace {

// What the action hears of its run: started by automation; a failure is logged.
class AutomationContext final : public WexCore::ActionContext {
public:
    AutomationContext(std::string identifier, platform::log::Logger logger)
        : identifier_(std::move(identifier)), logger_(std::move(logger)) {}
    std::string trigger() const override { return "automation"; }
    void actionFinished(bool succeeded) override {
        if (!succeeded) logger_.error("Action " + identifier_ + " failed");
    }

private:
    const std::string identifier_;
    const platform::log::Logger logger_;
};

} // namespace

AutomationService::AutomationService(std::shared_ptr<WexCore::ActionRegistry> registry,
                                     platform::dispatch::DispatchQueue workers)
    : registry_(std::move(registry)), workers_(std::move(workers)),
      logger_(WexUIConstants::subsystemName(), "AutomationService") {}

std::shared_ptr<WexCore::Action> AutomationService::run(const std::string& identifier) {
    auto action = registry_->action(identifier);
    if (!action) {
        logger_.error("No action is registered for " + identifier);
        return nullptr;
    }
    workers_.async([action, identifier, logger = logger_] {
        AutomationContext context(identifier, logger);
        action->perform(context, {});
    });
    return action;
}

} // namespace WexUI
