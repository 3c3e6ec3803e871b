/*
 * Connects and disconnects devices for scripts and cancels pending connections. Connecting a named
 * device is done here in full: arguments are read, checks made, and the script is suspended until
 * the actions client (for headsets) or the classic service (for other kinds) calls back. The
 * favorite, nearest and disconnect commands only choose a device and pass it to shared operations.
 * Unreadable arguments are thrown as script errors, while a device that fails a check gives a
 * rejected record.
 */
#include "helper/Scripting/ConnectionScriptingCommands.hpp"

#include "helper/Scripting/ScriptArgumentReaders.hpp"
#include "helper/Scripting/ScriptConnectionOperations.hpp"
#include "helper/Scripting/ScriptingOperationSupport.hpp"

namespace WexloHelper {

using namespace WexFoundation;
using platform::xpc::XPCObject;
using Outcome = ScriptOperationResult::Outcome;
using MicrophoneState = WexCore::HeadsetConnectionRequest::MicrophoneState;
using WexUI::ConnectionResponse;

namespace {

// Turns the client's response into the script's record. Cancellation and failure are picked out
// first; whatever else the response holds counts as connected.
ScriptOperationResult headsetConnectionResult(const ScriptCommandServices& services, const ConnectionResponse& response,
                                              const Device& device, const std::string& id) {
    if (std::holds_alternative<ConnectionResponse::Cancelled>(response.value())) {
        return {.outcome = Outcome::cancelled,
                .targetID = id,
                .reason = std::string("The connection was cancelled."),
                .connected = false};
    }
    if (const auto* failure = std::get_if<ConnectionResponse::Failure>(&response.value())) {
        return {.outcome = Outcome::failed, .targetID = id, .reason = failure->reason, .connected = false};
    }
    auto current = device;
    try {
        // The device was captured before the connection, so it is looked up again by its id to
        // report the listening mode it has now. Failing to find it must not turn a successful
        // connection into an error.
        current = services.resolver->resolveDevice(std::string_view(device.id));
    } catch (const ScriptingBridgeError&) {
        // Gone meanwhile: the device as it was.
    }
    return {.outcome = Outcome::applied,
            .targetID = id,
            .connected = true,
            .listeningMode = reportedListeningMode(services, current)};
}

} // namespace

ConnectDeviceCommand::ConnectDeviceCommand(std::shared_ptr<const ScriptCommandServices> services)
    : ScriptActionsCommand(std::move(services)), logger_(commandLogger("ConnectDeviceCommand")) {}

std::optional<XPCObject> ConnectDeviceCommand::performDefaultImplementation(ScriptCommandContext& command) {
    const auto device = services().resolver->resolveDevice(command.directParameter());
    const auto id = services().resolver->targetID(device);
    const auto modeArgument = command.evaluatedArgument("listening mode");
    const auto microphoneArgument = command.evaluatedArgument("microphone enabled");
    std::optional<ListeningMode> mode;
    // The assignment inside the condition separates three cases: an absent argument leaves the
    // mode empty, a readable one fills it, and one that is present but unreadable throws.
    if (!modeArgument.isNothing() && !(mode = readListeningMode(modeArgument))) {
        throw ScriptingBridgeError::invalidArgument("listening mode");
    }
    std::optional<bool> microphone;
    // This tests whether a value was read, not the value itself, so "microphone enabled" given as
    // false passes and is stored as false.
    if (!microphoneArgument.isNothing() && !(microphone = readScriptBoolean(microphoneArgument))) {
        throw ScriptingBridgeError::invalidArgument("microphone enabled");
    }
    // Comes after both arguments are read, so a malformed option is an error even for a device
    // that would be refused anyway.
    if (const auto refusal = services().checks->connectCheck(device)) return rejectedRecord(id, *refusal);
    const bool headset = device.kind == DeviceKind::headset;
    // Options on anything but a headset are refused even when they are valid.
    if (!headset && (mode || microphone)) {
        return rejectedRecord(id, "Listening mode and microphone options only apply to headsets.");
    }
    if (mode) {
        if (const auto refusal = services().checks->listeningModeCheck(device, *mode, false)) return rejectedRecord(id, *refusal);
    }

    if (headset) {
        logger_.log([&] { return "Connecting to headset " + device.debugName(); });
        std::optional<MicrophoneState> microphoneState;
        // Stays empty when the script said nothing, which keeps "not asked for" apart from
        // "disabled" in the request.
        if (microphone) microphoneState = *microphone ? MicrophoneState::enabled : MicrophoneState::disabled;
        const WexCore::HeadsetConnectionRequest request(WexCore::HeadsetConnectionRequest::Target::deviceID(device.id),
                                                        mode, microphoneState);
        runSuspended(
            command,
            [services = sharedServices(), client = actionsClient(), request, device, id](ScriptOperationCompletion completion) {
                // The callback comes after this function has returned, so it holds the services by
                // shared pointer and the device and id as copies.
                client->connect(request, [services, device, id, completion](ConnectionResponse response) {
                    completion(headsetConnectionResult(*services, response, device, id));
                });
            },
            id);
        return std::nullopt;
    }

    logger_.log([&] { return "Connecting to Bluetooth device " + device.debugName(); });
    runSuspended(
        command,
        [services = sharedServices(), address = WCBluetoothAddress(device.address), id](ScriptOperationCompletion completion) {
            // Other kinds of device report only a yes or no within the timeout, so the record
            // carries no listening mode and a fixed reason on failure.
            services->classic->connect(address, accessoryConnectionTimeout, [id, completion](bool connected) {
                if (connected) return completion({.outcome = Outcome::applied, .targetID = id, .connected = true});
                completion({.outcome = Outcome::failed,
                            .targetID = id,
                            .reason = std::string("The Bluetooth accessory connection failed."),
                            .connected = false});
            });
        },
        id);
    return std::nullopt;
}

DisconnectDeviceCommand::DisconnectDeviceCommand(std::shared_ptr<const ScriptCommandServices> services)
    : ScriptActionsCommand(std::move(services)), logger_(commandLogger("DisconnectDeviceCommand")) {}

std::optional<XPCObject> DisconnectDeviceCommand::performDefaultImplementation(ScriptCommandContext& command) {
    const auto device = services().resolver->resolveDevice(command.directParameter());
    logger_.log([&] { return "Disconnecting device " + device.debugName(); });
    // The shared operation either answers at once or suspends the command; its return value is
    // passed on unchanged.
    return disconnectOperation(*services().checks, device, actionsClient(), command);
}

std::optional<XPCObject> CancelDeviceConnectionCommand::performDefaultImplementation(ScriptCommandContext& command) {
    // Without a device, the client's pending connection is cancelled, whichever device it is for.
    if (command.directParameter().isNothing()) {
        actionsClient()->cancelPendingConnection();
        return XPCObject::boolean(true);
    }
    const auto device = services().resolver->resolveDevice(command.directParameter());
    // ConnectDeviceCommand starts other kinds on the classic service, not through the actions
    // client that is asked to cancel here.
    if (device.kind != DeviceKind::headset) {
        throw ScriptingBridgeError::unsupported("Only pending headset connections can be cancelled.");
    }
    // The empty callback means true is answered without learning whether a connection was in fact
    // pending.
    actionsClient()->cancelConnection(WCBluetoothAddress(device.address), [] {});
    return XPCObject::boolean(true);
}

std::optional<XPCObject> ConnectToFavoriteHeadsetCommand::performDefaultImplementation(ScriptCommandContext& command) {
    const auto headset = services().favoriteHeadset();
    // Having no favorite is an ordinary outcome for a script, so it gives a record without a
    // target id and not an error.
    if (!headset) return rejectedRecord(std::nullopt, "No favorite headset is configured.");
    return connectOperation(*services().checks, *headset, actionsClient(), command);
}

std::optional<XPCObject> ConnectToNearestHeadsetCommand::performDefaultImplementation(ScriptCommandContext& command) {
    const auto headset = services().nearestHeadset();
    if (!headset) return rejectedRecord(std::nullopt, "Wexlo couldn't resolve a nearest headset.");
    return connectOperation(*services().checks, *headset, actionsClient(), command);
}

// Takes the first connected headset in the feed's order and stops there: with two connected, one
// call disconnects only one of them.
std::optional<XPCObject> DisconnectFromHeadsetCommand::performDefaultImplementation(ScriptCommandContext& command) {
    for (const auto& device : services().resolver->feed()->allDevices()) {
        if (device.kind == DeviceKind::headset && device.isConnectedToHost) {
            return disconnectOperation(*services().checks, device, actionsClient(), command);
        }
    }
    return rejectedRecord(std::nullopt, "There is no connected headset to disconnect.");
}

} // namespace WexloHelper
