#pragma once

// The helper's answers to the device checks: the classic client (its cached
// records, through the classic extensions), the catalogue, and the
// per-device feature rules.
//
// Linux stand-ins: the helper runs no audio router, so there is no current
// input or output route (spatial-audio actions are never offered, and no
// device reads as a route); feature support is the record's own
// (intrinsicSupportStatus), as the helper keeps no device-settings context.

#include "helper/Scripting/ScriptDeviceFacts.hpp"

#include "WexCore/DeviceServices/DeviceClassicExtensions.hpp"
#include "WexCore/DeviceSettings/DeviceSettingsFeatureEvaluator.hpp"

#include <memory>

namespace WexClassic {
class BluetoothClassicClient;
}

namespace WexloHelper {

class HelperScriptDeviceFacts final : public ScriptDeviceFacts {
public:
    // Both non-null.
    HelperScriptDeviceFacts(std::shared_ptr<WexClassic::BluetoothClassicClient> classicClient,
                            std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge);

    std::optional<ScriptClassicState> classicState(const WexFoundation::WCBluetoothAddress& address) const override;
    std::vector<WexFoundation::ListeningMode> supportedListeningModes(const WexFoundation::Device& device) const override;
    bool hasDataConnectionToHost(const WexFoundation::Device& device) const override;
    bool canDisconnect(const WexFoundation::Device& device) const override;
    std::optional<ScriptAudioRoute> currentOutputRoute() const override { return std::nullopt; }
    std::optional<ScriptAudioRoute> currentInputRoute() const override { return std::nullopt; }
    bool hasBatteryAlertCapability(const WexFoundation::DeviceDescription& description) const override;
    std::optional<std::string> featureRefusal(WexCore::DeviceSettingsFeature feature,
                                              const WexFoundation::DeviceDescription& description) const override;

private:
    std::shared_ptr<WexClassic::BluetoothClassicClient> classicClient_;
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge_;
    WexCore::DeviceClassicExtensions classic_;
    // Its answers are the record's alone: no state of its own changes.
    mutable WexCore::DeviceSettingsFeatureEvaluator features_;
};

} // namespace WexloHelper
