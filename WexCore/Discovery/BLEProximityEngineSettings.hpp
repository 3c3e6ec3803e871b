#pragma once

// The LE scanner's tunables, with the two fixed presets, the proximity
// engine's log subsystem and the charging-case enrollment capability.

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Knowledge/HeadsetProperties.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"

#include <optional>
#include <string>

namespace WexFoundation {
class DeviceKnowledgeManager;
}

namespace WexCore {

struct BLEProximityEngineSettings {
    double deviceTimeoutDuringNormalScan = 60;
    double deviceTimeoutDuringAggressiveScan = 30;
    std::optional<double> sweetSpotRescanInterval = 2;
    bool enablePresenceVerification = true;
    double presenceVerificationTimeout = 10;
    bool enableDevicePrioritization = true;
    bool enableAdvertisementStatsCollection = false;

    static const BLEProximityEngineSettings& defaultValue();
    static const BLEProximityEngineSettings& lowPower();

    friend bool operator==(const BLEProximityEngineSettings&, const BLEProximityEngineSettings&) = default;
};

// The vendor prefix followed by ".WexCore.ProximityEngine2".
const std::string& BLEProximityEngineSubsystemName();

// True exactly when the properties name a charging-case product (0 counts).
inline bool supportsChargingCaseEnrollment(const WexFoundation::HeadsetProperties& properties) {
    return properties.chargingCaseProductID.has_value();
}
bool supportsChargingCaseEnrollment(const WexFoundation::Device& device, WexFoundation::DeviceKnowledgeManager& knowledge);
bool supportsChargingCaseEnrollment(const WexFoundation::DeviceDescription& description,
                                    WexFoundation::DeviceKnowledgeManager& knowledge);

} // namespace WexCore
