/*
 * Fills and searches the action table, asserting the main queue before each access.
 */
#include "WexCore/Preferences/ActionRegistry.hpp"

#include "platform/dispatch/MainQueue.hpp"

namespace WexCore {

void ActionRegistry::registerAction(std::shared_ptr<Action> action) {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    // Read before the pointer is moved; action must not be null.
    auto identifier = action->identifier();
    actions_[std::move(identifier)] = std::move(action);
}

std::shared_ptr<Action> ActionRegistry::action(const std::string& identifier) const {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    // Uses find because operator[] would insert an empty entry.
    const auto found = actions_.find(identifier);
    return found == actions_.end() ? nullptr : found->second;
}

} // namespace WexCore
