#pragma once

// One command the user can trigger, named by an action identifier
// (ActionIdentifiers.hpp). The action objects live in the user-interface
// layer; the code that runs them supplies the ActionContext.

#include "WexBase/Outcome.hpp"

#include <stop_token>
#include <string>

namespace WexCore {

// Where an action runs: the runner tells it what started it and hears when
// it is done.
class ActionContext {
public:
    virtual ~ActionContext() = default;
    // What triggered the action ("shortcut", "script", "menu" ...).
    virtual std::string trigger() const = 0;
    // Called once when the action has finished: done when it succeeded,
    // else why it did not (the error's message a sentence the user can read).
    virtual void actionFinished(WexBase::Outcome<void> outcome) = 0;
};

class Action {
public:
    virtual ~Action() = default;
    // The registry's key; read once, at registration.
    virtual std::string identifier() const = 0;
    // The action's title as menus show it.
    virtual std::string title() const = 0;
    // Performs the action; blocks until it is done (call it from a worker).
    virtual void perform(ActionContext& context, std::stop_token stop) = 0;
    // Whether the menu-bar icon flashes when the action runs.
    virtual bool shouldFlashMenuBarIcon() const { return true; }
};

} // namespace WexCore
