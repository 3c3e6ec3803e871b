/*
 * Changes a headset's listening mode or the spatial audio of the current output route on a
 * script's behalf. The listening-mode commands pick a target and turn down what can't work with a
 * rejected record, then suspend the script and make the change on a worker, so their empty return
 * means the answer comes later through the completion. The spatial-audio commands throw when the
 * route doesn't qualify; otherwise they hand the change on and answer true without waiting for its
 * effect.
 */
#include "helper/Scripting/AudioScriptingCommands.hpp"

#include "helper/Scripting/ScriptArgumentReaders.hpp"
#include "helper/Scripting/ScriptingOperationSupport.hpp"

#include "WexCore/Preferences/ActionIdentifiers.hpp"
#include "WexFoundation/Concurrency/Task.hpp"

namespace WexloHelper {

using namespace WexFoundation;
using platform::xpc::XPCObject;
using Outcome = ScriptOperationResult::Outcome;

namespace {

constexpr const char* noListeningModeTarget = "Couldn't find a connected headset for listening mode change.";

// The handlers catch by std::exception, so the cast recovers the description that a WexBase::Error
// carries; other exceptions fall back to what().
std::string failureText(const std::exception& error) {
    if (const auto* described = dynamic_cast<const WexBase::Error*>(&error)) return described->errorDescription();
    return error.what();
}

// The live device at the current output route's address, or none.
std::optional<Device> outputRouteLiveDevice(const ScriptCommandServices& services, bool& hasRoute) {
    // The route is read on the main thread, while the device lookup below stays on the calling
    // one. hasRoute lets the caller tell "no route" from "a route whose device the feed doesn't
    // hold", as both return an empty device.
    const auto route = onMainThread([&] { return services.facts->currentOutputRoute(); });
    // A route without an address counts as no route, which also guards the dereference below.
    hasRoute = route && route->address;
    if (!hasRoute) return std::nullopt;
    return services.resolver->feed()->device(WCBluetoothAddress(*route->address));
}

// A named value goes to the resolver alone. The route and the headset search are not tried after
// it, so a name that doesn't resolve can't end up changing another device.
std::optional<Device> listeningModeTarget(const ScriptCommandServices& services, const ScriptValue& named) {
    if (!named.isNothing()) return services.resolver->resolveDevice(named);
    bool hasRoute = false;
    if (auto routed = outputRouteLiveDevice(services, hasRoute)) return routed;
    for (auto& device : services.resolver->feed()->allDevices()) {
        // When several headsets qualify, the feed's order decides. The data connection is required
        // here because a headset that is merely in the feed could not take the change.
        if (device.kind == DeviceKind::headset && !services.facts->supportedListeningModes(device).empty() &&
            services.facts->hasDataConnectionToHost(device)) {
            return std::move(device);
        }
    }
    return std::nullopt;
}

// Suspends the command and runs the change on a worker: its calls wait for
// answers that come on the main queue. A failure is the failed record, with
// the device's connection as it was.
void runListeningModeChange(ScriptCommandContext& command, std::shared_ptr<const ScriptCommandServices> services,
                            Device device, const std::string& id, std::function<ScriptOperationResult()> change) {
    runSuspended(
        command,
        [services = std::move(services), device = std::move(device), id, change = std::move(change)](
            ScriptOperationCompletion completion) {
            // The task holds its own copies, since the command's function has returned by the time
            // it runs.
            Task<>::start([services, device, id, change, completion] {
                try {
                    completion(change());
                } catch (const std::exception& error) {
                    // The script stays suspended until the completion is called, so an exception
                    // from the change has to be turned into a record here instead of leaving the
                    // task.
                    completion({.outcome = Outcome::failed,
                                .targetID = id,
                                .reason = failureText(error),
                                .connected = services->checks->isDeviceConnected(device)});
                }
            });
        },
        id);
}

// Returns nothing: coming back without a throw is the approval. The missing route is tested first
// because it leaves the device empty too, and the second message would then be wrong.
void outputRouteDevice(const ScriptCommandServices& services) {
    bool hasRoute = false;
    const auto device = outputRouteLiveDevice(services, hasRoute);
    if (!hasRoute) throw ScriptRouteRefusal(ScriptingBridgeError::unsupported("There is no current audio output route."));
    if (!device) {
        throw ScriptRouteRefusal(ScriptingBridgeError::unsupported(
            "The current audio output route is not available in Wexlo's device feed."));
    }
    if (const auto refusal = services.checks->spatialAudioCheck(*device)) {
        throw ScriptRouteRefusal(ScriptingBridgeError::unsupported(*refusal));
    }
}

} // namespace

// An unreadable mode is a script error and is raised before a target is looked for, so it is
// reported even when no headset is there. A missing or unsuitable target is a rejected record
// instead.
std::optional<XPCObject> SetListeningModeCommand::performDefaultImplementation(ScriptCommandContext& command) {
    const auto mode = readListeningMode(firstPresentArgument(command, {"mode", "listening mode"}, OrDirectParameter::yes));
    if (!mode) throw ScriptingBridgeError::invalidArgument("listening mode");
    const auto target =
        listeningModeTarget(services(), firstPresentArgument(command, {"device", "for"}, OrDirectParameter::no));
    if (!target) return rejectedRecord(std::nullopt, noListeningModeTarget);
    const auto id = services().resolver->targetID(*target);
    if (const auto refusal = services().checks->listeningModeCheck(*target, *mode, true)) return rejectedRecord(id, *refusal);

    runListeningModeChange(command, sharedServices(), *target, id, [services = sharedServices(), client = actionsClient(),
                                                                    device = *target, mode = *mode, id] {
        // The record is built from the device this call returns, not from the captured one, which
        // dates from before the change.
        const auto updated = client->setListeningMode(mode, device);
        return ScriptOperationResult{.outcome = Outcome::applied,
                                     .targetID = id,
                                     .connected = services->checks->isDeviceConnected(updated),
                                     .listeningMode = reportedListeningMode(*services, updated)};
    });
    return std::nullopt;
}

// The next mode is known only once the worker has asked the headset, so there is no mode to pass
// to listeningModeCheck. The general conditions are tested one by one here instead, each with its
// own reason.
std::optional<XPCObject> ToggleListeningModeCommand::performDefaultImplementation(ScriptCommandContext& command) {
    const auto target = listeningModeTarget(services(), command.directParameter());
    if (!target) return rejectedRecord(std::nullopt, noListeningModeTarget);
    const auto id = services().resolver->targetID(*target);
    if (services().facts->supportedListeningModes(*target).empty()) {
        return rejectedRecord(id, "The device does not support listening modes.");
    }
    if (!services().facts->hasDataConnectionToHost(*target)) {
        return rejectedRecord(id, "The device must be connected before its listening mode can be changed.");
    }
    const WCBluetoothAddress address(target->address);
    // Only the presence of a classic state matters here; its value is not used.
    if (!services().facts->classicState(address)) return rejectedRecord(id, "The Bluetooth headset is unavailable.");

    runListeningModeChange(command, sharedServices(), *target, id, [services = sharedServices(), address, id] {
        // The current mode is asked of the classic service, not taken from
        // the advertisement, which may lag behind.
        const auto current = services->classic->fetchCurrentListeningMode(address);
        // The order matters: the next mode is worked out from the one just fetched. If the fetch
        // throws, nothing is set and the script gets the failed record.
        const auto next = services->classic->nextListeningModeInCycle(address, current);
        services->classic->setListeningMode(address, next);
        return ScriptOperationResult{.outcome = Outcome::applied, .targetID = id, .connected = true, .listeningMode = next};
    });
    return std::nullopt;
}

std::optional<XPCObject> SetSpatialAudioModeCommand::performDefaultImplementation(ScriptCommandContext& command) {
    const auto mode =
        readSpatialAudioMode(firstPresentArgument(command, {"mode", "spatial audio mode"}, OrDirectParameter::yes));
    if (!mode) throw ScriptingBridgeError::invalidArgument("spatial audio mode");
    outputRouteDevice(services());
    // Runs after the script has its answer, so true means queued, not applied. The captured shared
    // pointer keeps the services alive until then. The one mode a script gives is used for both
    // stereo and multichannel sound.
    platform::dispatch::mainQueue().async([services = sharedServices(), mode = *mode] {
        services->applySpatialAudioSettings({.stereo = mode, .multichannel = mode});
    });
    return XPCObject::boolean(true);
}

// Passes the same route check as the set command, then leaves the choice of the next mode to the
// action. What the action does is not part of the answer.
std::optional<XPCObject> ToggleSpatialAudioModeCommand::performDefaultImplementation(ScriptCommandContext&) {
    outputRouteDevice(services());
    dispatchAutomationAction(WexCore::ActionIdentifier::toggleSpatialAudioMode);
    return XPCObject::boolean(true);
}

} // namespace WexloHelper
