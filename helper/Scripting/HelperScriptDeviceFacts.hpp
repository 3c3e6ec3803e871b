#pragma once

// The helper's answers to the device checks: the classic client (its cached
// records, through the classic extensions), the catalogue, and the
// per-device feature rules.
//
// The current routes and Spatial Audio are the helper's audio router's
// (HelperScriptAudio); where it gives none, there is no current route and no
// Spatial Audio state. Linux stand-in: feature support is the record's own
// (intrinsicSupportStatus), as the helper keeps no device-settings context.

#include "helper/Scripting/ScriptDeviceFacts.hpp"

#include "WexCore/DeviceServices/DeviceClassicExtensions.hpp"
#include "WexCore/DeviceSettings/DeviceSettingsFeatureEvaluator.hpp"

#include <functional>
#include <memory>

namespace WexClassic {
class BluetoothClassicClient;
}

namespace WexloHelper {

// What the audio router answers scripting; each empty where no router runs.
struct HelperScriptAudio {
    std::function<std::optional<ScriptAudioRoute>()> currentOutputRoute{};
    std::function<std::optional<ScriptAudioRoute>()> currentInputRoute{};
    std::function<std::optional<ScriptSpatialAudioState>()> spatialAudioState{};
    std::function<WexFoundation::SpatialAudioSettings()> spatialAudioSettings{};
    // Applies the settings to the current output; throws the router's failure.
    std::function<void(const WexFoundation::SpatialAudioSettings&)> applySpatialAudioSettings{};
};

class HelperScriptDeviceFacts final : public ScriptDeviceFacts {
public:
    // Both pointers non-null.
    HelperScriptDeviceFacts(std::shared_ptr<WexClassic::BluetoothClassicClient> classicClient,
                            std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge, HelperScriptAudio audio = {});

    std::optional<ScriptClassicState> classicState(const WexFoundation::WCBluetoothAddress& address) const override;
    std::vector<WexFoundation::ListeningMode> supportedListeningModes(const WexFoundation::Device& device) const override;
    bool hasDataConnectionToHost(const WexFoundation::Device& device) const override;
    bool canDisconnect(const WexFoundation::Device& device) const override;
    std::optional<ScriptAudioRoute> currentOutputRoute() const override;
    std::optional<ScriptAudioRoute> currentInputRoute() const override;
    std::optional<ScriptSpatialAudioState> spatialAudioState() const override;
    WexFoundation::SpatialAudioSettings spatialAudioSettings() const override;
    bool hasBatteryAlertCapability(const WexFoundation::DeviceDescription& description) const override;
    std::optional<std::string> featureRefusal(WexCore::DeviceSettingsFeature feature,
                                              const WexFoundation::DeviceDescription& description) const override;

private:
    std::shared_ptr<WexClassic::BluetoothClassicClient> classicClient_;
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge_;
    WexCore::DeviceClassicExtensions classic_;
    const HelperScriptAudio audio_;
    // Its answers are the record's alone: no state of its own changes.
    mutable WexCore::DeviceSettingsFeatureEvaluator features_;
};

} // namespace WexloHelper
