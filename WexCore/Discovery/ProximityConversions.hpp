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

// The batteries of a headset: primary bud, secondary bud, case (or the
// single main battery). Fresh primary-bud and case readings are recorded in
// the aggregator; missing ones are filled from it (headsets with a charging
// case only).
std::vector<WexFoundation::Battery> makeBatteries(const WexFoundation::ppairmfg& advertisement, bool hasPrimaryLevel,
                                                  bool hasSecondaryLevel, bool hasCaseLevel, bool hasChargingCase,
                                                  bool isSpecialBeatsDevice, const std::string& deviceID,
                                                  BatteryLevelEncoding encoding = BatteryLevelEncoding::clearNibbles,
                                                  HeadsetStatusAggregator& aggregator = HeadsetStatusAggregator::shared());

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
                                                                            std::int64_t rssi);

} // namespace WexCore
