#include "WexCore/Discovery/ProximityConversions.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/crypto/Crypto.hpp"

#include <algorithm>
#include <map>

namespace WexCore {

using WexFoundation::Battery;
using WexFoundation::BudState;
using WexFoundation::ChargingCase;
using WexFoundation::HeadsetStatus;
using WexFoundation::ppairmfg;
using Position = Battery::Position;

namespace {

constexpr std::size_t payloadHeader = 4;
constexpr std::size_t encryptedStart = 9;
constexpr std::size_t encryptedLength = 16;

constexpr std::uint8_t nibbleNoReading = 10;  // 11…15 carry no level

// A level read from the advertisement: a fraction and the charging flag.
struct Reading {
    double level;
    bool charging;
};

std::optional<Reading> sevenBitReading(std::uint8_t byte) {
    const int level = byte & 0x7F;
    if (level > 100) return std::nullopt;
    return Reading{level / 100.0, (byte & 0x80) != 0};
}

std::optional<Reading> nibbleReading(std::uint8_t nibble, bool charging) {
    if (nibble > nibbleNoReading) return std::nullopt;
    return Reading{nibble / 10.0, charging};
}

// The primary bud, the secondary bud and the case, as the encoding gives them.
struct Readings {
    std::optional<Reading> primary;
    std::optional<Reading> secondary;
    std::optional<Reading> chargingCase;
};

Readings readingsOf(const ppairmfg& advertisement, BatteryLevelEncoding encoding) {
    if (encoding == BatteryLevelEncoding::decryptedBytes) {
        return {sevenBitReading(advertisement.bytes[10]), sevenBitReading(advertisement.bytes[11]),
                sevenBitReading(advertisement.bytes[12])};
    }
    const std::uint8_t flags = advertisement.bytes[5];
    return {nibbleReading(advertisement.bytes[4] & 0x0F, (flags & 0x10) != 0),
            nibbleReading(advertisement.bytes[4] >> 4, (flags & 0x20) != 0),
            nibbleReading(advertisement.bytes[5] & 0x0F, (flags & 0x40) != 0)};
}

using BudTable = std::map<std::int64_t, std::pair<std::set<BudState>, std::set<BudState>>>;

const BudTable& budTable(bool isLeftBudPrimary) {
    using S = HeadsetStatus;
    const auto raw = [](std::initializer_list<HeadsetStatus> bits) {
        std::int64_t value = 0;
        for (const auto bit : bits) value |= bit.rawValue;
        return value;
    };
    const std::set<BudState> none, left{BudState::left}, right{BudState::right}, both{BudState::left, BudState::right};
    static const BudTable rightPrimary = {
        {raw({S::primaryInEar, S::primary}), {right, none}},
        {raw({S::primaryInCase, S::secondaryInCase, S::primary}), {none, both}},
        {raw({S::primaryInEar, S::secondaryInCase, S::primary}), {left, right}},
        {raw({S::secondaryInCase, S::primary}), {none, right}},
        {raw({S::primaryInEar, S::secondaryInEar, S::primary}), {both, none}},
        {raw({S::primaryInEar, S::secondaryInEar}), {both, none}},
        {raw({S::primaryInCase, S::secondaryInCase}), {none, both}},
    };
    static const BudTable leftPrimary = {
        {raw({S::primaryInEar, S::secondary, S::primary}), {left, none}},
        {raw({S::primaryInEar, S::secondary}), {left, none}},
        {raw({S::primaryInEar, S::secondaryInCase, S::secondary, S::primary}), {right, left}},
        {raw({S::primaryInCase, S::secondaryInCase, S::secondary, S::primary}), {none, both}},
        {raw({S::primaryInCase, S::secondaryInCase, S::secondary}), {none, both}},
        {raw({S::secondaryInCase, S::secondary}), {none, left}},
        {raw({S::secondaryInCase, S::secondary, S::primary}), {none, left}},
        {raw({S::primaryInEar, S::secondaryInEar, S::secondary, S::primary}), {both, none}},
        {raw({S::primaryInEar, S::secondaryInEar, S::secondary}), {both, none}},
        {raw({S::primaryInEar, S::secondaryInEar}), {both, none}},
        {raw({S::primaryInCase, S::secondaryInCase}), {none, both}},
    };
    return isLeftBudPrimary ? leftPrimary : rightPrimary;
}

} // namespace

std::optional<ppairmfg> decryptedAdvertisement(const WexBase::Data& mfgData, std::span<const std::uint8_t, 16> key) {
    if (mfgData.size() < payloadHeader + encryptedStart + encryptedLength) return std::nullopt;
    const auto* payload = mfgData.data() + payloadHeader;
    const auto plain = platform::crypto::aes128DecryptBlock(
        key, std::span<const std::uint8_t>(payload + encryptedStart, encryptedLength));
    ppairmfg record;
    std::copy_n(payload, ppairmfg::size, record.bytes.begin());
    std::copy_n(plain.begin(), ppairmfg::size - encryptedStart, record.bytes.begin() + encryptedStart);
    return record;
}

HeadsetStatus headsetStatus(const ppairmfg& advertisement) {
    const std::uint8_t s = advertisement.status();
    HeadsetStatus status;
    if (advertisement.pid() == 0x200A) {
        if ((s & 0x40) != 0) {
            status = HeadsetStatus::airplane | HeadsetStatus::primaryInCase | HeadsetStatus::secondaryInCase;
        } else if ((s & 0x20) != 0) {
            status = HeadsetStatus::primaryInEar | HeadsetStatus::secondaryInEar;
        }
    } else {
        const std::pair<std::uint8_t, HeadsetStatus> bits[] = {
            {0x01, HeadsetStatus::primary},       {0x02, HeadsetStatus::primaryInEar},
            {0x04, HeadsetStatus::primaryInCase}, {0x08, HeadsetStatus::secondaryInEar},
            {0x20, HeadsetStatus::secondary},     {0x40, HeadsetStatus::secondaryInCase},
            {0x80, HeadsetStatus::outOfBoxMode},
        };
        for (const auto& [bit, flag] : bits) {
            if ((s & bit) != 0) status = status | flag;
        }
    }
    if ((advertisement.caseState2() & 0x08) != 0) status = status | HeadsetStatus::showStatus;
    return status;
}

std::pair<std::set<BudState>, std::set<BudState>> budStates(HeadsetStatus status, bool isLeftBudPrimary) {
    const HeadsetStatus decisive = HeadsetStatus::primary | HeadsetStatus::secondary | HeadsetStatus::primaryInEar |
                                   HeadsetStatus::secondaryInEar | HeadsetStatus::primaryInCase |
                                   HeadsetStatus::secondaryInCase;
    const auto& table = budTable(isLeftBudPrimary);
    const auto found = table.find(status.rawValue & decisive.rawValue);
    if (found == table.end()) return {};
    return found->second;
}

std::int64_t effectiveColorCode(const ppairmfg& advertisement, const WexFoundation::HeadsetProperties& properties) {
    return properties.colorCode(advertisement.colorCode());
}

BatteryFields BatteryFields::of(ProximityPayloadLayout layout, const WexFoundation::HeadsetProperties& properties) {
    return {.hasPrimaryLevel = layout >= ProximityPayloadLayout::primaryLevel,
            .hasSecondaryLevel = layout >= ProximityPayloadLayout::budLevels,
            .hasCaseLevel = layout >= ProximityPayloadLayout::allLevels,
            .hasChargingCase = properties.hasChargingCase,
            .isSpecialBeatsDevice = properties.isSpecialBeatsDevice};
}

std::optional<Battery> RememberedBatteries::at(Position position) const {
    switch (position) {
    case Position::leftBud: return leftBud;
    case Position::rightBud: return rightBud;
    case Position::chargingCase: return chargingCase;
    case Position::main: break;
    }
    return std::nullopt;
}

BatteryConversion convertBatteries(const ppairmfg& advertisement, const BatteryFields& fields,
                                   const RememberedBatteries& remembered, BatteryLevelEncoding encoding) {
    const Readings readings = readingsOf(advertisement, encoding);
    BatteryConversion conversion;
    auto& batteries = conversion.batteries;
    if (!fields.hasChargingCase) {
        if (fields.hasPrimaryLevel && readings.primary) {
            batteries.emplace_back(Position::main, readings.primary->level, readings.primary->charging);
        }
        return conversion;
    }
    const std::uint8_t s = advertisement.status();
    const Position primary = advertisement.isLeftBudPrimary() ? Position::leftBud : Position::rightBud;
    const Position secondary = primary == Position::leftBud ? Position::rightBud : Position::leftBud;
    const auto appendRemembered = [&](Position position) {
        if (auto battery = remembered.at(position)) batteries.push_back(*battery);
    };

    if (fields.hasPrimaryLevel && readings.primary) {
        batteries.emplace_back(primary, readings.primary->level, readings.primary->charging);
        conversion.toRemember.push_back(batteries.back());
    } else {
        appendRemembered(primary);
    }

    if (fields.hasSecondaryLevel && (s & 0x01) != 0 && readings.secondary) {
        batteries.emplace_back(secondary, readings.secondary->level, readings.secondary->charging);
    } else {
        appendRemembered(secondary);
    }

    const bool caseCounts = fields.hasCaseLevel && (fields.isSpecialBeatsDevice || (s & 0x40) != 0) &&
                            readings.chargingCase && readings.chargingCase->level > 0;
    if (caseCounts) {
        batteries.emplace_back(Position::chargingCase, readings.chargingCase->level, readings.chargingCase->charging);
        conversion.toRemember.push_back(batteries.back());
    } else {
        appendRemembered(Position::chargingCase);
    }
    return conversion;
}

RememberedBatteries rememberedBatteries(HeadsetStatusAggregator& aggregator, const std::string& deviceID,
                                        const BatteryFields& fields) {
    if (!fields.hasChargingCase) return {};
    const auto battery = [&](Position position) -> std::optional<Battery> {
        if (auto state = aggregator.rememberedState(position, deviceID)) return state->battery;
        return std::nullopt;
    };
    return {battery(Position::leftBud), battery(Position::rightBud), battery(Position::chargingCase)};
}

std::vector<Battery> makeBatteries(const ppairmfg& advertisement, bool hasPrimaryLevel, bool hasSecondaryLevel,
                                   bool hasCaseLevel, bool hasChargingCase, bool isSpecialBeatsDevice,
                                   const std::string& deviceID, BatteryLevelEncoding encoding,
                                   HeadsetStatusAggregator& aggregator) {
    const BatteryFields fields{hasPrimaryLevel, hasSecondaryLevel, hasCaseLevel, hasChargingCase, isSpecialBeatsDevice};
    auto conversion = convertBatteries(advertisement, fields, rememberedBatteries(aggregator, deviceID, fields), encoding);
    for (const auto& battery : conversion.toRemember) aggregator.record(battery, deviceID);
    return std::move(conversion.batteries);
}

ChargingCase::LEDColor ledColor(bool oobMode, double caseLevel, double rightLevel, double leftLevel,
                                bool isCaseCharging) {
    using Color = ChargingCase::LEDColor;
    if (oobMode) return Color::white;
    if (caseLevel == 0 || caseLevel > 1) {
        return rightLevel >= greenLEDThreshold || leftLevel >= greenLEDThreshold ? Color::green : Color::orange;
    }
    const auto isLow = [](double level) { return level != 0 && level < 1 && level <= orangeLEDThreshold; };
    bool low = false;
    if (rightLevel != 0 && rightLevel < 1) {
        if (isLow(leftLevel)) return Color::orange;
        low = isLow(rightLevel);
    } else {
        low = isLow(leftLevel);
    }
    const bool green = caseLevel >= greenLEDThreshold && (!isCaseCharging || caseLevel >= 1.0) && !low;
    return green ? Color::green : Color::orange;
}

std::optional<ChargingCase> chargingCaseState(const ppairmfg& advertisement, BatteryLevelEncoding encoding) {
    const Readings readings = readingsOf(advertisement, encoding);
    if (!readings.chargingCase) return std::nullopt;
    // Bud levels in the same scale as the case level; no reading counts as 0.
    const double primaryLevel = readings.primary ? readings.primary->level : 0;
    const double secondaryLevel = readings.secondary ? readings.secondary->level : 0;
    const bool leftPrimary = advertisement.isLeftBudPrimary();
    const double right = leftPrimary ? secondaryLevel : primaryLevel;
    const double left = leftPrimary ? primaryLevel : secondaryLevel;
    const bool oob = advertisement.isOutOfBoxMode();
    const auto color = ledColor(oob, readings.chargingCase->level, right, left, readings.chargingCase->charging);
    const auto status = oob ? ChargingCase::LEDStatus::blinking : ChargingCase::LEDStatus::on;
    const std::uint8_t lid = advertisement.caseState1();
    return ChargingCase(0, color, status, lid == 0 || lid >= 8);
}

std::optional<WexFoundation::SmartChargingCase> makeSmartChargingCaseDevice(const Peripheral& peripheral,
                                                                            const WexFoundation::casemfg& advertisement,
                                                                            std::int64_t rssi,
                                                                            WexFoundation::DeviceKnowledgeManager& knowledge) {
    auto properties = knowledge.chargingCaseProperties(advertisement.pid());
    if (!properties) return std::nullopt;
    const auto battery = [](std::uint8_t byte, Position position) -> std::optional<Battery> {
        const auto reading = sevenBitReading(byte);
        if (!reading) return std::nullopt;
        return Battery(position, reading->level, reading->charging);
    };
    WexFoundation::SmartChargingCase smartCase{.id = peripheral.identifier, .properties = *properties};
    smartCase.state = advertisement.state();
    smartCase.lidClosed = advertisement.status() == 0 || advertisement.status() >= 8;
    smartCase.battery = battery(advertisement.bytes[4], Position::chargingCase);
    smartCase.primaryBudBattery = battery(advertisement.bytes[5], Position::rightBud);
    smartCase.secondaryBudBattery = battery(advertisement.bytes[6], Position::leftBud);
    smartCase.rssi = rssi;
    return smartCase;
}

} // namespace WexCore
