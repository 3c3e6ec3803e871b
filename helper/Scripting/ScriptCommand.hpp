#pragma once

// The one base of the helper's script commands. A command object is made for
// one call; execute() runs its body on the main queue and answers in one of
// four kinds: done (true, once its work is handed on), an immediate record
// (rejected), a deferred record (the command suspends and resumes through
// runSuspended), or a count.
//
// GUARANTEES
// - A failure before the command acts is its script error, never a result:
//   ScriptingBridgeError is error 6 (arguments, devices, command refusals),
//   ScriptRouteRefusal error 9 (refusals that depend on the audio route).
// - Automation actions (dispatchAutomationAction) run from a block posted to
//   the main queue, so after the command has answered.
// - A command that shows a window refuses in a helper without a display
//   (requireWindows), so that done always means something was shown.
//
//   class ShowDevicesCommand final : public ScriptCommand { ... };
//   ShowDevicesCommand(services).execute(command);

#include "helper/Scripting/ScriptCommandContext.hpp"
#include "helper/Scripting/ScriptCommandServices.hpp"
#include "helper/Scripting/ScriptingBridgeError.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace WexloHelper {

// A refusal that depends on the current audio route: script error 9.
class ScriptRouteRefusal : public WexBase::Error {
public:
    explicit ScriptRouteRefusal(const ScriptingBridgeError& error) : Error(error.errorDescription()) {}
};

class ScriptCommand {
public:
    static constexpr std::int32_t argumentsWrongErrorNumber = 6;
    static constexpr std::int32_t operationNotSupportedErrorNumber = 9;

    explicit ScriptCommand(std::shared_ptr<const ScriptCommandServices> services) : services_(std::move(services)) {}
    virtual ~ScriptCommand() = default;
    ScriptCommand(const ScriptCommand&) = delete;
    ScriptCommand& operator=(const ScriptCommand&) = delete;

    // The command's body, on the main queue: its result now, or none (no
    // result, or suspended). Throws ScriptingBridgeError or ScriptRouteRefusal.
    virtual std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) = 0;

    // Runs the body, turns its failure into the script error and finishes
    // the command.
    void execute(ScriptCommandContext& command);

protected:
    const ScriptCommandServices& services() const { return *services_; }
    const std::shared_ptr<const ScriptCommandServices>& sharedServices() const { return services_; }

    // The scripting logger prefixed with the command's class name.
    static WexFoundation::DiskLog commandLogger(std::string className);
    // Runs the registered action from the main queue, after the answer.
    void dispatchAutomationAction(std::string_view identifier) const;
    // Refuses (error 6) in a helper whose windows reach no screen: `what`
    // names the window the command would show.
    void requireWindows(std::string_view what) const;

private:
    std::shared_ptr<const ScriptCommandServices> services_;
};

// A command that holds a client of the helper's device actions, made for it.
class ScriptActionsCommand : public ScriptCommand {
public:
    explicit ScriptActionsCommand(std::shared_ptr<const ScriptCommandServices> services)
        : ScriptCommand(std::move(services)), actionsClient_(this->services().makeActionsClient()) {}

protected:
    const std::shared_ptr<WexUI::DeviceActionsClient>& actionsClient() const { return actionsClient_; }

private:
    std::shared_ptr<WexUI::DeviceActionsClient> actionsClient_;
};

// The first of the arguments under the keys that is present, else the direct
// parameter when asked for, else nothing.
enum class OrDirectParameter { no, yes };
ScriptValue firstPresentArgument(const ScriptCommandContext& command, std::initializer_list<std::string_view> keys,
                                 OrDirectParameter orDirect);

// The listening mode a headset reports after a change: the classic client's
// record's, else the device record's.
std::optional<WexFoundation::ListeningMode> reportedListeningMode(const ScriptCommandServices& services,
                                                                  const WexFoundation::Device& device);

// A rejected record, returned at once; nothing was changed.
platform::xpc::XPCObject rejectedRecord(std::optional<std::string> targetID, std::string reason);

} // namespace WexloHelper
