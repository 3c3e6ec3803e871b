/*
 * Supplies the scanner's two presets, the proximity engine's log name and the charging-case test
 * for a device or its record.
 */
#include "WexCore/Discovery/BLEProximityEngineSettings.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

namespace WexCore {

const BLEProximityEngineSettings& BLEProximityEngineSettings::defaultValue() {
    // The values go by position, so a field added or moved in the struct must be matched in both
    // presets.
    static const BLEProximityEngineSettings settings{60, 30, 2.0, true, 10, true, false};
    return settings;
}

const BLEProximityEngineSettings& BLEProximityEngineSettings::lowPower() {
    // Timeouts are longer than the default's 60 and 30, and the verification timeout is 0 because
    // verification is off.
    static const BLEProximityEngineSettings settings{120, 50, std::nullopt, false, 0, false, false};
    return settings;
}

const std::string& BLEProximityEngineSubsystemName() {
    static const std::string name = WexBase::BuildIdentity::identifier("WexCore.ProximityEngine2");
    return name;
}

bool supportsChargingCaseEnrollment(const WexFoundation::Device& device, WexFoundation::DeviceKnowledgeManager& knowledge) {
    const auto properties = knowledge.headsetProperties(device);
    // Unknown properties count as no support. The inner call takes the HeadsetProperties overload,
    // so this does not recurse.
    return properties && supportsChargingCaseEnrollment(*properties);
}

bool supportsChargingCaseEnrollment(const WexFoundation::DeviceDescription& description,
                                    WexFoundation::DeviceKnowledgeManager& knowledge) {
    const auto properties = description.headsetProperties(knowledge);
    return properties && supportsChargingCaseEnrollment(*properties);
}

} // namespace WexCore
