#include "helper/Scripting/HelperScriptDeviceFacts.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

namespace WexloHelper {

using namespace WexFoundation;

HelperScriptDeviceFacts::HelperScriptDeviceFacts(std::shared_ptr<WexClassic::BluetoothClassicClient> classicClient,
                                                 std::shared_ptr<DeviceKnowledgeManager> knowledge)
    : classicClient_(std::move(classicClient)),
      knowledge_(std::move(knowledge)),
      classic_(*classicClient_, knowledge_),
      features_(knowledge_, [] { return std::string(); }) {}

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

bool HelperScriptDeviceFacts::hasBatteryAlertCapability(const DeviceDescription& description) const {
    return description.batteryAlertCapable().supportsBatteryAlerts(*knowledge_);
}

std::optional<std::string> HelperScriptDeviceFacts::featureRefusal(WexCore::DeviceSettingsFeature feature,
                                                                   const DeviceDescription& description) const {
    const auto status = features_.intrinsicSupportStatus(feature, description);
    if (status.isSupported()) return std::nullopt;
    return status.reason() ? *status.reason() : std::string("This feature is not supported for this device.");
}

} // namespace WexloHelper
