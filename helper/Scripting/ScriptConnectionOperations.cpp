/*
 * Connects and disconnects a device for a script, with one shared frame for both. The check and
 * the target's identifier are worked out first and passed to runChecked, which either returns a
 * rejected record or suspends the command and starts the client's action. The client's callback
 * then turns its response into a ScriptOperationResult and hands it to the completion.
 */
#include "helper/Scripting/ScriptConnectionOperations.hpp"

#include "helper/Scripting/ScriptingOperationSupport.hpp"

namespace WexloHelper {

using namespace WexFoundation;
using Outcome = ScriptOperationResult::Outcome;

namespace {

// The frame both operations share: the check, then the action suspended.
std::optional<platform::xpc::XPCObject> runChecked(ScriptCheckResult refusal, std::string target,
                                                   ScriptCommandContext& command,
                                                   std::function<void(std::string, ScriptOperationCompletion)> action) {
    // A set refusal means no; its text becomes the record's reason. The client has not been called
    // at this point, so the device is untouched.
    if (refusal) return ScriptOperationResult{.outcome = Outcome::rejected, .targetID = target, .reason = refusal}
        .asScriptRecord();
    // The target goes along twice: captured for the action's own records, and as an argument to
    // runSuspended.
    runSuspended(
        command, [action = std::move(action), target](ScriptOperationCompletion completion) {
            action(target, std::move(completion));
        },
        target);
    // An empty result is no answer in itself: the command is suspended, so finish() ignores it and
    // the completion answers later.
    return std::nullopt;
}

ScriptOperationResult connectionResult(const WexUI::ConnectionResponse& response, const std::string& target) {
    // There is one overload for each response and no catch-all, so a response alternative that
    // none of them accepts fails to compile. The reference member is fine because the visitor
    // lives only for the visit.
    struct Mapping {
        const std::string& target;
        ScriptOperationResult operator()(const WexUI::ConnectionResponse::Success&) const {
            return {.outcome = Outcome::applied, .targetID = target, .connected = true};
        }
        // Reports connected as false, in line with connectCheck, which lets through only a device
        // that was not connected.
        ScriptOperationResult operator()(const WexUI::ConnectionResponse::Cancelled&) const {
            return {.outcome = Outcome::cancelled,
                    .targetID = target,
                    .reason = std::string("The connection was cancelled."),
                    .connected = false};
        }
        ScriptOperationResult operator()(const WexUI::ConnectionResponse::Failure& failure) const {
            return {.outcome = Outcome::failed, .targetID = target, .reason = failure.reason, .connected = false};
        }
    };
    return std::visit(Mapping{target}, response.value());
}

} // namespace

std::optional<platform::xpc::XPCObject> connectOperation(const ScriptDeviceActionChecks& checks, const Device& device,
                                                         std::shared_ptr<WexUI::DeviceActionsClient> client,
                                                         ScriptCommandContext& command) {
    return runChecked(checks.connectCheck(device), checks.resolver().targetID(device), command,
                      [device, client](std::string target, ScriptOperationCompletion completion) {
                          // device arrives by reference, so the action holds its own copy, and its
                          // share of the client keeps that object alive as long as the action
                          // exists. The callback needs only the target and the completion.
                          client->connect(WexCore::HeadsetConnectionRequest(device),
                                          [target, completion](WexUI::ConnectionResponse response) {
                                              completion(connectionResult(response, target));
                                          });
                      });
}

std::optional<platform::xpc::XPCObject> disconnectOperation(const ScriptDeviceActionChecks& checks,
                                                            const Device& device,
                                                            std::shared_ptr<WexUI::DeviceActionsClient> client,
                                                            ScriptCommandContext& command) {
    return runChecked(checks.disconnectCheck(device), checks.resolver().targetID(device), command,
                      [device, client](std::string target, ScriptOperationCompletion completion) {
                          client->disconnect(WCBluetoothAddress(device.address), [target, completion](bool done) {
                              // The client gives just a yes or no, so the failure text is fixed.
                              // On failure connected stays true, since disconnectCheck passed only
                              // because the device was connected: done = false gives outcome
                              // failed, connected true.
                              if (done) {
                                  completion({.outcome = Outcome::applied, .targetID = target, .connected = false});
                              } else {
                                  completion({.outcome = Outcome::failed,
                                              .targetID = target,
                                              .reason = std::string("The device could not be disconnected."),
                                              .connected = true});
                              }
                          });
                      });
}

} // namespace WexloHelper
