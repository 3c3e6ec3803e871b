/*
 * Carries one script command from its body to its answer, and holds the helpers that command
 * bodies share. execute() is the frame: the body returns a result, suspends or throws, and the
 * context then decides what is sent. The helpers read arguments, refuse early or post work that
 * outlives the command.
 */
#include "helper/Scripting/ScriptCommand.hpp"

#include "helper/Scripting/ScriptOperationResult.hpp"

#include "WexUI/WexUILog.hpp"
#include "platform/dispatch/MainQueue.hpp"

namespace WexloHelper {

void ScriptCommand::execute(ScriptCommandContext& command) {
    std::optional<platform::xpc::XPCObject> result;
    try {
        result = performDefaultImplementation(command);
    } catch (const ScriptRouteRefusal& refusal) {
        command.setScriptError(operationNotSupportedErrorNumber, refusal.errorDescription());
    } catch (const ScriptingBridgeError& error) {
        command.setScriptError(argumentsWrongErrorNumber, error.errorDescription());
    }
    // Runs after a caught refusal too: result is then still empty and finish() sends the error set
    // above. Any other exception leaves execute() before this line, so nothing is answered here.
    command.finish(std::move(result));
}

WexFoundation::DiskLog ScriptCommand::commandLogger(std::string className) {
    return WexUI::WexUILog::scripting().prefixed(std::move(className));
}

void ScriptCommand::dispatchAutomationAction(std::string_view identifier) const {
    // The block may run after the command is gone, so it owns a copy of the services pointer and
    // of the identifier's text.
    platform::dispatch::mainQueue().async(
        [services = services_, identifier = std::string(identifier)] { services->runAction(identifier); });
}

void ScriptCommand::requireWindows(std::string_view what) const {
    if (!services_->showsWindows) {
        throw ScriptingBridgeError::unsupported("The helper runs without a display, so it shows no " + std::string(what) + ".");
    }
}

ScriptValue firstPresentArgument(const ScriptCommandContext& command, std::initializer_list<std::string_view> keys,
                                 OrDirectParameter orDirect) {
    for (const auto key : keys) {
        auto value = command.evaluatedArgument(std::string(key));
        // A key whose value is nothing is passed over like a missing one, so a later key can still
        // supply the argument.
        if (!value.isNothing()) return value;
    }
    return orDirect == OrDirectParameter::yes ? command.directParameter() : ScriptValue();
}

std::optional<WexFoundation::ListeningMode> reportedListeningMode(const ScriptCommandServices& services,
                                                                  const WexFoundation::Device& device) {
    const auto classic = services.facts->classicState(WexFoundation::WCBluetoothAddress(device.address));
    // A classic record without a mode does not hide the device's own: both must be there for the
    // record to win.
    return classic && classic->listeningMode ? classic->listeningMode : device.currentListeningMode;
}

platform::xpc::XPCObject rejectedRecord(std::optional<std::string> targetID, std::string reason) {
    return ScriptOperationResult{.outcome = ScriptOperationResult::Outcome::rejected,
                                 .targetID = std::move(targetID),
                                 .reason = std::move(reason)}
        .asScriptRecord();
}

} // namespace WexloHelper
