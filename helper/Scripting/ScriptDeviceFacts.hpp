#pragma once

// What the device checks ask of the rest of the helper: the classic client's
// connection state, the classic extensions' answers, the audio router's
// current output route, the catalogue's battery-alert capability and the
// per-device settings' feature support. The helper's implementation is
// HelperScriptDeviceFacts; tests give their own.

#include "WexCore/DeviceSettings/DeviceSettingsFeature.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"
#include "WexFoundation/Device/SpatialAudioSettings.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace WexloHelper {

struct ScriptAudioRoute {
    std::optional<WexFoundation::Data> address;
    bool supportsSpatialAudio = false;
};

// What the audio router reports of Spatial Audio on the current output.
struct ScriptSpatialAudioState {
    std::int64_t channelCount = 0;
    WexFoundation::SpatialAudioSettings settings;
    // The playing content's codec name and the mode that applies to it; none when unknown.
    std::optional<std::string> codecName{};
    std::optional<WexFoundation::SpatialAudioMode> activeMode{};
};

// What the classic client's cached record says of a device.
struct ScriptClassicState {
    bool isConnected = false;
    std::optional<WexFoundation::ListeningMode> listeningMode;
};

class ScriptDeviceFacts {
public:
    virtual ~ScriptDeviceFacts() = default;

    // The classic client's record at the address; none when it knows none.
    virtual std::optional<ScriptClassicState> classicState(const WexFoundation::WCBluetoothAddress& address) const = 0;
    virtual std::vector<WexFoundation::ListeningMode> supportedListeningModes(const WexFoundation::Device& device) const = 0;
    virtual bool hasDataConnectionToHost(const WexFoundation::Device& device) const = 0;
    // Main-thread state: read through onMainThread.
    virtual bool canDisconnect(const WexFoundation::Device& device) const = 0;
    // Main-thread state: read through onMainThread.
    virtual std::optional<ScriptAudioRoute> currentOutputRoute() const = 0;
    // Main-thread state: read through onMainThread.
    virtual std::optional<ScriptAudioRoute> currentInputRoute() const = 0;
    // The router's Spatial Audio state of the current output and its current
    // settings; main-thread state. None and empty where no router runs.
    virtual std::optional<ScriptSpatialAudioState> spatialAudioState() const { return std::nullopt; }
    virtual WexFoundation::SpatialAudioSettings spatialAudioSettings() const { return {}; }
    // Battery alerts for the buds or main unit, or for the charging case.
    virtual bool hasBatteryAlertCapability(const WexFoundation::DeviceDescription& description) const = 0;
    // None when the feature is supported for the device, else the reason.
    virtual std::optional<std::string> featureRefusal(WexCore::DeviceSettingsFeature feature,
                                                      const WexFoundation::DeviceDescription& description) const = 0;
};

} // namespace WexloHelper
