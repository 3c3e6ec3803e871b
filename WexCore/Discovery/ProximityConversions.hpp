#pragma once

// The conversions the discovery road applies to a decoded proximity-pairing
// payload (ppairmfg): status bits, bud sets, colour code, batteries, the
// charging-case state with its LED colour; and the record of a separately
// advertised smart charging case (casemfg).
//
// Battery bytes on Linux. A headset encrypts payload bytes 9 to 24 (one
// AES-128 block, ECB) with a key that only a host bonded over the headset's
// accessory protocol receives; BlueZ hands the bytes over as sent. So the
// levels come from one of two places:
// - decryptedBytes: the block was decrypted with the device's key
//   (decryptedAdvertisement()); bytes 10 to 12 hold 7-bit levels 0…100
//   (above 100: no reading) with bit 7 as the charging flag.
// - clearNibbles (no key): byte 4's low nibble is the sending (primary) bud,
//   its high nibble the other bud, byte 5's low nibble the case; 0…10 are
//   tens of percent, 11…15 no reading; byte 5's bit 4 is the sending bud
//   charging, bit 5 the other bud, bit 6 the case. A headset with one main
//   battery reports it in byte 4's low nibble.
// Either way the scan records keep the raw bytes.

#include "WexCore/Discovery/HeadsetStatusAggregator.hpp"
#include "WexCore/Discovery/Peripheral.hpp"
#include "WexCore/Discovery/ProximityPairingAdvertisement.hpp"

#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/BudState.hpp"
#include "WexFoundation/Device/ChargingCase.hpp"
#include "WexFoundation/Device/HeadsetStatus.hpp"
#include "WexFoundation/Device/SmartChargingCase.hpp"
#include "WexFoundation/Device/casemfg.hpp"
#include "WexFoundation/Device/ppairmfg.hpp"
#include "WexFoundation/Knowledge/HeadsetProperties.hpp"

#include "WexBase/Data.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace WexFoundation {
class DeviceKnowledgeManager;
}

namespace WexCore {

enum class BatteryLevelEncoding { clearNibbles, decryptedBytes };

// The payload with its encrypted block (payload bytes 9 to 24) decrypted
// with the headset's 16-byte key, as a ppairmfg (bytes 10 to 12 then hold
// the plaintext levels); none when the payload is shorter than 25 bytes.
std::optional<WexFoundation::ppairmfg> decryptedAdvertisement(const WexBase::Data& mfgData,
                                                              std::span<const std::uint8_t, 16> key);

// The status bits of a proximity-pairing payload.
WexFoundation::HeadsetStatus headsetStatus(const WexFoundation::ppairmfg& advertisement);

// Which buds are in the ear (first) and in the case (second). Only the
// primary/secondary, in-ear and in-case bits decide; other flags (out of
// box, show status, airplane) do not hide the answer.
std::pair<std::set<WexFoundation::BudState>, std::set<WexFoundation::BudState>> budStates(
    WexFoundation::HeadsetStatus status, bool isLeftBudPrimary);

// The colour code to record: the device knowledge's rule over byte 7.
std::int64_t effectiveColorCode(const WexFoundation::ppairmfg& advertisement,
                                const WexFoundation::HeadsetProperties& properties);

// Which battery fields an advertisement carries, and what kind of headset sent it.
struct BatteryFields {
    bool hasPrimaryLevel = false;
    bool hasSecondaryLevel = false;
    bool hasCaseLevel = false;
    bool hasChargingCase = false;
    bool isSpecialBeatsDevice = false;

    // The fields of a payload of `layout` from a headset with these properties.
    static BatteryFields of(ProximityPayloadLayout layout, const WexFoundation::HeadsetProperties& properties);

    friend bool operator==(const BatteryFields&, const BatteryFields&) = default;
};

// Readings of earlier advertisements of one headset, by position.
struct RememberedBatteries {
    std::optional<WexFoundation::Battery> leftBud{};
    std::optional<WexFoundation::Battery> rightBud{};
    std::optional<WexFoundation::Battery> chargingCase{};

    std::optional<WexFoundation::Battery> at(WexFoundation::Battery::Position position) const;
};

// The batteries of one advertisement, and the fresh readings to remember for
// the next ones (the primary bud's and the case's).
struct BatteryConversion {
    std::vector<WexFoundation::Battery> batteries{};
    std::vector<WexFoundation::Battery> toRemember{};
};

// The batteries of a headset: primary bud, secondary bud, case (or the
// single main battery). Missing readings are filled from `remembered`
// (headsets with a charging case only). No side effect.
BatteryConversion convertBatteries(const WexFoundation::ppairmfg& advertisement, const BatteryFields& fields,
                                   const RememberedBatteries& remembered,
                                   BatteryLevelEncoding encoding = BatteryLevelEncoding::clearNibbles);

// What the aggregator remembers of the device (headsets with a charging case
// only; an empty set otherwise).
RememberedBatteries rememberedBatteries(HeadsetStatusAggregator& aggregator, const std::string& deviceID,
                                        const BatteryFields& fields);

// convertBatteries with the aggregator's readings, recording the fresh ones in it.
std::vector<WexFoundation::Battery> makeBatteries(const WexFoundation::ppairmfg& advertisement, bool hasPrimaryLevel,
                                                  bool hasSecondaryLevel, bool hasCaseLevel, bool hasChargingCase,
                                                  bool isSpecialBeatsDevice, const std::string& deviceID,
                                                  BatteryLevelEncoding encoding, HeadsetStatusAggregator& aggregator);

// The LED colour: white, green or orange. Levels are fractions 0…1; 0 counts
// as no reading.
WexFoundation::ChargingCase::LEDColor ledColor(bool oobMode, double caseLevel, double rightLevel, double leftLevel,
                                               bool isCaseCharging);
inline constexpr double greenLEDThreshold = 0.9;
inline constexpr double orangeLEDThreshold = 0.2;

// The case state of a headset with a charging case; none without a usable case level.
std::optional<WexFoundation::ChargingCase> chargingCaseState(
    const WexFoundation::ppairmfg& advertisement, BatteryLevelEncoding encoding = BatteryLevelEncoding::clearNibbles);

// The record of a separately advertised smart charging case; none when the
// device knowledge has no properties for its product.
std::optional<WexFoundation::SmartChargingCase> makeSmartChargingCaseDevice(const Peripheral& peripheral,
                                                                            const WexFoundation::casemfg& advertisement,
                                                                            std::int64_t rssi,
                                                                            WexFoundation::DeviceKnowledgeManager& knowledge);

} // namespace WexCore
