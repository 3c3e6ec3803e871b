/*
 * Answers the device checks by passing each question to the classic client's records, the classic
 * extensions, the feature evaluator or the audio callbacks. It keeps no results of its own, so
 * each answer is as current as its source. The audio callbacks may be empty, and calling an empty
 * std::function throws, so each is tested before use.
 */
#include "helper/Scripting/HelperScriptDeviceFacts.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

namespace WexloHelper {

using namespace WexFoundation;

// The parameters are moved from first, so the later initializers read the members instead. That
// works only while classicClient_ and knowledge_ are declared ahead of classic_ and features_.
HelperScriptDeviceFacts::HelperScriptDeviceFacts(std::shared_ptr<WexClassic::BluetoothClassicClient> classicClient,
                                                 std::shared_ptr<DeviceKnowledgeManager> knowledge, HelperScriptAudio audio)
    : classicClient_(std::move(classicClient)),
      knowledge_(std::move(knowledge)),
      classic_(*classicClient_, knowledge_),
      audio_(std::move(audio)),
      features_(knowledge_, [] { return std::string(); }) {}

// None means the client has no record of the address; a known but disconnected device still gives
// a state, with isConnected false.
std::optional<ScriptClassicState> HelperScriptDeviceFacts::classicState(const WCBluetoothAddress& address) const {
    const auto device = classicClient_->classicDevice(address);
    if (!device) return std::nullopt;
    return ScriptClassicState{.isConnected = device->isConnected, .listeningMode = device->headsetState.listeningMode};
}

std::vector<ListeningMode> HelperScriptDeviceFacts::supportedListeningModes(const Device& device) const {
    return classic_.supportedListeningModes(device);
}

bool HelperScriptDeviceFacts::hasDataConnectionToHost(const Device& device) const {
    return classic_.hasDataConnectionToHost(device);
}

bool HelperScriptDeviceFacts::canDisconnect(const Device& device) const { return classic_.canDisconnect(device); }

// None covers both a helper without a router and a router that reports no route; callers cannot
// tell them apart.
std::optional<ScriptAudioRoute> HelperScriptDeviceFacts::currentOutputRoute() const {
    return audio_.currentOutputRoute ? audio_.currentOutputRoute() : std::nullopt;
}

std::optional<ScriptAudioRoute> HelperScriptDeviceFacts::currentInputRoute() const {
    return audio_.currentInputRoute ? audio_.currentInputRoute() : std::nullopt;
}

std::optional<ScriptSpatialAudioState> HelperScriptDeviceFacts::spatialAudioState() const {
    return audio_.spatialAudioState ? audio_.spatialAudioState() : std::nullopt;
}

// Unlike the state, the settings always have a value: without a callback they are
// default-constructed.
SpatialAudioSettings HelperScriptDeviceFacts::spatialAudioSettings() const {
    return audio_.spatialAudioSettings ? audio_.spatialAudioSettings() : SpatialAudioSettings{};
}

bool HelperScriptDeviceFacts::hasBatteryAlertCapability(const DeviceDescription& description) const {
    return description.batteryAlertCapable().supportsBatteryAlerts(*knowledge_);
}

// The sense is inverted: none means the feature is supported, and text is the reason for refusing
// it.
std::optional<std::string> HelperScriptDeviceFacts::featureRefusal(WexCore::DeviceSettingsFeature feature,
                                                                   const DeviceDescription& description) const {
    const auto status = features_.intrinsicSupportStatus(feature, description);
    if (status.isSupported()) return std::nullopt;
    // The general text matters: returning none for a missing reason would tell the caller that the
    // feature is supported.
    return status.reason() ? *status.reason() : std::string("This feature is not supported for this device.");
}

} // namespace WexloHelper
