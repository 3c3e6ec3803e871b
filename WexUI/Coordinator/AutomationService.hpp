#pragma once

// Runs the system's registered actions by their identifiers for the
// helper's scripting commands (ActionIdentifiers.hpp names them).
//
// GUARANTEES
// - run() is called on the main queue (the action registry lives there). It
//   starts the action registered under the identifier on the worker queue
//   (actions block while they perform) and returns it; an identifier that
//   nothing is registered under writes one log line and returns none.
// - A failed action writes one log line with its identifier, its error's
//   message, domain and code; a done one an info line "Action <id> done". `finished`, when given, hears once on the
//   worker how the action ended (done, or its error); it is not called for an
//   identifier that nothing is registered under.
//
//   AutomationService automation(registry, platform::dispatch::DispatchQueue("Automation"));
//   automation.run("ToggleMicInput");

#include "WexCore/Preferences/Action.hpp"
#include "WexCore/Preferences/ActionRegistry.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/Outcome.hpp"

#include <functional>
#include <memory>
#include <string>

namespace WexUI {

class AutomationService {
public:
    AutomationService(std::shared_ptr<WexCore::ActionRegistry> registry, platform::dispatch::DispatchQueue workers);

    using Finished = std::function<void(WexBase::Outcome<void> outcome)>;

    std::shared_ptr<WexCore::Action> run(const std::string& identifier, Finished finished = {});

private:
    const std::shared_ptr<WexCore::ActionRegistry> registry_;
    const platform::dispatch::DispatchQueue workers_;
    const platform::log::Logger logger_;
};

} // namespace WexUI
