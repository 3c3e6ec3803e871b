#pragma once

// The process's table from action identifier to action. Used on the main
// queue only (checked in debug builds); registering an identifier again
// replaces the earlier action; nothing is ever removed.
//
//   registry->registerAction(std::make_shared<ShowProxCardAction>());
//   if (auto action = registry->action("ShowProxCard")) ...

#include "WexCore/Preferences/Action.hpp"


#include <map>
#include <memory>
#include <string>

namespace WexCore {

class ActionRegistry {
public:

    // Stores the action under its identifier, read once now; the last wins.
    void registerAction(std::shared_ptr<Action> action);
    // The action stored under exactly this identifier, or nullptr.
    std::shared_ptr<Action> action(const std::string& identifier) const;

private:
    std::map<std::string, std::shared_ptr<Action>> actions_; // main queue only
};

} // namespace WexCore
