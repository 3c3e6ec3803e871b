/*
 * Pins down how the bytes of a proximity advertisement turn into readings about a headset and its
 * case. Raw manufacturer data is first decoded or decrypted into a record; further functions then
 * read status flags, bud states, colour, batteries and the case light from fixed bytes of it. Most
 * tests skip the first step and build the record directly. Battery conversion can also draw on a
 * HeadsetStatusAggregator, which remembers readings by device id and ages them on a manual clock,
 * so the order of calls matters wherever one aggregator is shared. Signal-strength statistics,
 * change sets and engine presets are checked on their own.
 */
#include "WexCore/Discovery/BLEProximityEngineSettings.hpp"
#include "WexCore/Discovery/ProximityConversions.hpp"
#include "WexCore/Discovery/ScanRecords.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/crypto/Crypto.hpp"

#include "testing/HexBytes.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace WexCore;
using WexFoundation::Battery;
using WexFoundation::BudState;
using WexFoundation::ChargingCase;
using WexFoundation::Distance;
using WexFoundation::HeadsetStatus;
using WexFoundation::ppairmfg;
using Position = Battery::Position;
using namespace std::chrono_literals;

namespace {

// The product id is stored low byte first, so 0x2014 puts 0x14 in byte 1 and 0x20 in byte 2. The
// listed bytes are written afterwards and would therefore override the id if they named index 1 or
// 2.
ppairmfg recordPayload(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes, std::uint16_t pid = 0x2014) {
    ppairmfg record;
    record.bytes[1] = static_cast<std::uint8_t>(pid & 0xFF);
    record.bytes[2] = static_cast<std::uint8_t>(pid >> 8);
    for (const auto& [index, value] : bytes) record.bytes[index] = value;
    return record;
}

std::string batteryList(const std::vector<Battery>& batteries) {
    std::string text;
    for (const auto& battery : batteries) {
        // Adding 0.5 before the cast rounds to the nearest whole percent; a plain cast would turn
        // a product such as 28.999 into 28. A trailing "+" marks a charging battery, and the order
        // of the batteries is part of the compared text.
        text += std::string(WexFoundation::description(battery.position())) + " " +
                std::to_string(static_cast<int>(battery.level() * 100 + 0.5)) + (battery.isCharging() ? "+" : "") + "; ";
    }
    return text;
}

} // namespace

TEST(BLEDeviceRSSIData, WindowOfThirtyTwoReadingsAndLastingExtremes) {
    auto fresh = BLEDeviceRSSIData::initial();
    fresh.addReading(-60);
    EXPECT_EQ(fresh, (BLEDeviceRSSIData{-60, -60, -60, -60, -60, 1}));
    auto positive = BLEDeviceRSSIData::initial();
    positive.addReading(10);
    // The floor does not simply take the first reading: it stays at 0 when that reading is above
    // 0, while the ceiling moves up to 10.
    EXPECT_EQ(positive.floor, 0);
    EXPECT_EQ(positive.ceiling, 10);

    auto truncating = BLEDeviceRSSIData::initial();
    truncating.addReading(-61);
    truncating.addReading(-60);
    // The sum is -121 over two samples; integer division drops the fraction of -60.5 towards zero
    // and gives -60, not -61.
    EXPECT_EQ(truncating.smoothed, -60);

    auto window = BLEDeviceRSSIData::initial();
    // The window restarts instead of sliding. Thirty-two readings fill it, and the 33rd begins a
    // new one with a single sample, so sum and smoothed value are both -70. Floor and ceiling
    // outlive the restart and keep -90 and -40 from the earlier readings.
    for (int i = 0; i < 32; ++i) window.addReading(i == 0 ? -90 : -40);
    window.addReading(-70);
    EXPECT_EQ(window.nSamples, 1);
    EXPECT_EQ(window.sum, -70);
    EXPECT_EQ(window.smoothed, -70);
    EXPECT_EQ(window.floor, -90);
    EXPECT_EQ(window.ceiling, -40);
}

TEST(BLEDeviceRSSIData, DistanceBands) {
    // Both ends of each band are listed: -100 to -70 is far, -69 to -50 immediate, -49 to 0 near,
    // and a value outside -100 to 0 is unknown. Moving a limit by one breaks a row.
    const std::vector<std::pair<std::int64_t, Distance>> bands = {
        {-70, Distance::far},  {-100, Distance::far},       {-69, Distance::immediate}, {-50, Distance::immediate},
        {-49, Distance::near}, {0, Distance::near},         {-101, Distance::unknown},  {1, Distance::unknown},
    };
    for (const auto& [value, band] : bands) {
        EXPECT_EQ(distance(BLEDeviceRSSIData::make(0, 0, value, 0), false), band) << value;
    }
    // With the flag set, the result is near although -80 alone falls in the far band. Of the
    // values passed, -45 is the one that lies within the near band.
    EXPECT_EQ(distance(BLEDeviceRSSIData::make(-90, -45, -80, -80), true), Distance::near);
}

TEST(DeviceChanges, SetAlgebraDropsTheSourceAndEqualityIgnoresIt) {
    // The data bit is 1 and the rssi bit is 2, so their union is 3. The two operands may stem from
    // different scans, which is why the union carries no source.
    const auto both = DeviceChanges::advertisementDataFromBLE | DeviceChanges::rssi;
    EXPECT_EQ(both.rawValue, 3);
    EXPECT_FALSE(both.headsetScanSource);
    EXPECT_EQ(both.description(), "(RSSI, Data)");
    // 6 is the rssi bit plus an unknown bit 4. The description passes over the unknown bit, and
    // for 4 alone it reports an empty set.
    EXPECT_EQ(DeviceChanges::fromRawValue(6).description(), "(RSSI)");
    EXPECT_EQ(DeviceChanges::fromRawValue(4).description(), "(<Empty>)");
    EXPECT_EQ(DeviceChanges::make(false, true).description(), "(Data)");
    EXPECT_EQ(DeviceChanges::advertisementDataFromBLE, DeviceChanges::advertisementDataFromClassic);
    // Values that compare equal must hash equally, or unordered containers would hold the same
    // change twice; the source therefore has to stay out of the hash as well.
    EXPECT_EQ(std::hash<DeviceChanges>{}(DeviceChanges::advertisementDataFromBLE),
              std::hash<DeviceChanges>{}(DeviceChanges::advertisementData));
    EXPECT_EQ(DeviceChanges::advertisementDataFromClassic.headsetScanSource, HeadsetScanSource::classicScan);
}

TEST(ProximityConversions, HeadsetStatusBits) {
    // The meaning of byte 3 depends on the product id. For 0x200A both buds move together: 0x20
    // reads as both in ear, and adding 0x40 turns that into both in case plus airplane. The same
    // 0x60 under the default id 0x2014 gives secondary and secondaryInCase instead.
    EXPECT_EQ(headsetStatus(recordPayload({{3, 0x60}}, 0x200A)),
              HeadsetStatus::airplane | HeadsetStatus::primaryInCase | HeadsetStatus::secondaryInCase);
    EXPECT_EQ(headsetStatus(recordPayload({{3, 0x20}}, 0x200A)), HeadsetStatus::primaryInEar | HeadsetStatus::secondaryInEar);
    EXPECT_EQ(headsetStatus(recordPayload({{3, 0x60}})), HeadsetStatus::secondary | HeadsetStatus::secondaryInCase);
    EXPECT_EQ(headsetStatus(recordPayload({{3, 0x9F}})),
              HeadsetStatus::primary | HeadsetStatus::primaryInEar | HeadsetStatus::primaryInCase |
                  HeadsetStatus::secondaryInEar | HeadsetStatus::outOfBoxMode);
    // showStatus comes from the top bit of byte 6, so the status is not a function of byte 3
    // alone.
    EXPECT_EQ(headsetStatus(recordPayload({{6, 0x80}})), HeadsetStatus::showStatus);
}

// Only the bud bits decide, so a flag such as showStatus no longer wipes both sets.
TEST(ProximityConversions, BudStatesLookAtTheBudBitsOnly) {
    using S = HeadsetStatus;
    const std::set<BudState> none, left{BudState::left}, right{BudState::right}, both{BudState::left, BudState::right};
    struct Case {
        HeadsetStatus status;
        bool leftPrimary;
        std::set<BudState> inEar, inCase;
    };
    // The result depends on the combination of bud bits and leftPrimary, not on one bit at a time.
    // primaryInEar alone with leftPrimary false gives the right bud in ear; with secondaryInCase
    // added it gives left in ear and right in case. The last row repeats the status of the first
    // with leftPrimary true, which matches no combination and leaves both sets empty.
    const std::vector<Case> cases = {
        {S::primaryInEar | S::primary, false, right, none},
        {S::primaryInEar | S::secondaryInCase | S::primary, false, left, right},
        {S::primaryInEar | S::secondaryInCase | S::secondary | S::primary, true, right, left},
        {S::secondaryInCase | S::secondary, true, none, left},
        {S::primaryInEar | S::secondaryInEar | S::showStatus, false, both, none},
        {S::primaryInCase | S::secondaryInCase | S::outOfBoxMode | S::airplane, true, none, both},
        {S::primaryInEar | S::primary, true, none, none},  // no row
    };
    for (const auto& c : cases) {
        const auto [inEar, inCase] = budStates(c.status, c.leftPrimary);
        EXPECT_EQ(inEar, c.inEar) << c.status.rawValue;
        EXPECT_EQ(inCase, c.inCase) << c.status.rawValue;
    }
}

TEST(ProximityConversions, ColourCodeFollowsTheDeviceKnowledgeRule) {
    const auto advertisement = recordPayload({{7, 0x4A}});
    WexFoundation::HeadsetProperties properties;
    properties.colorCodeSize = 4;
    // Byte 7 is 0x4A. A size of 4 takes its upper four bits, which gives 4.
    EXPECT_EQ(effectiveColorCode(advertisement, properties), 4);
    properties.colorCodeMask = 0x0F;
    // A mask is applied to the whole byte without the shift: 0x4A & 0x0F is 10, even though the
    // size is still 4.
    EXPECT_EQ(effectiveColorCode(advertisement, properties), 10);
    properties.colorCodeMask.reset();
    // Overrides are keyed by the decimal text of the unshifted byte, and 0x4A is 74. A key that
    // does not match, such as "75", falls back to the size rule.
    properties.colorCodeOverrides = {{"74", 3}};
    EXPECT_EQ(effectiveColorCode(advertisement, properties), 3);
    properties.colorCodeOverrides = {{"75", 3}};
    EXPECT_EQ(effectiveColorCode(advertisement, properties), 4);
    properties.colorCodeSize = 8;
    EXPECT_EQ(effectiveColorCode(advertisement, properties), 0x4A);
}

// Clear bytes: byte 4 low nibble the sending bud, high nibble the other,
// byte 5 low nibble the case, its bits 4 to 6 the charging flags.
TEST(ProximityConversions, BatteriesFromTheClearNibbles) {
    struct Case {
        std::string name;
        ppairmfg advertisement;
        bool hasChargingCase;
        bool specialBeats;
        std::string expected;
    };
    // Tracing the first row: 0x5A gives the sending right bud 10 tenths and the left bud 5, and
    // 0x13 gives the case 3 tenths with bit 4 marking the sending bud as charging. In the second
    // row 0x63 sets bits 5 and 6 instead, for the other bud and the case. A nibble above 10 is no
    // reading, as 0x0B and 0xFF show. Level 0 counts for a bud but not for the case.
    const std::vector<Case> cases = {
        // status 0x61: secondary present, case present, right primary.
        {"right primary", recordPayload({{3, 0x41}, {4, 0x5A}, {5, 0x13}}), true, false,
         "rightBud 100+; leftBud 50; chargingCase 30; "},
        {"left primary", recordPayload({{3, 0x61}, {4, 0x5A}, {5, 0x63}}), true, false,
         "leftBud 100; rightBud 50+; chargingCase 30+; "},
        {"no readings", recordPayload({{3, 0x41}, {4, 0xFF}, {5, 0x0F}}), true, false, ""},
        {"secondary bit clear", recordPayload({{3, 0x40}, {4, 0x5A}, {5, 0x03}}), true, false,
         "rightBud 100; chargingCase 30; "},
        {"case level 0 does not count", recordPayload({{3, 0x41}, {4, 0x00}, {5, 0x00}}), true, false,
         "rightBud 0; leftBud 0; "},
        {"case needs bit 6 or a special Beats", recordPayload({{3, 0x01}, {4, 0x11}, {5, 0x02}}), true, true,
         "rightBud 10; leftBud 10; chargingCase 20; "},
        {"one main battery", recordPayload({{4, 0x07}, {5, 0x10}}), false, false, "main 70+; "},
        {"main without reading", recordPayload({{4, 0x0B}}), false, false, ""},
    };
    for (const auto& c : cases) {
        platform::dispatch::ManualClock clock;
        // The rows share the device id "D", so each needs its own aggregator; otherwise a level
        // remembered from one row would fill the gap that the next row expects to see.
        HeadsetStatusAggregator aggregator(clock);
        EXPECT_EQ(batteryList(makeBatteries(c.advertisement, true, true, true, c.hasChargingCase, c.specialBeats, "D",
                                            BatteryLevelEncoding::clearNibbles, aggregator)),
                  c.expected)
            << c.name;
    }
}

TEST(ProximityConversions, BatteriesFromDecryptedBytesAndTheAggregator) {
    platform::dispatch::ManualClock clock;
    HeadsetStatusAggregator aggregator(clock);
    // The calls share one aggregator and one device id on purpose, so each result depends on the
    // calls before it and on the time passed between them.
    const auto decrypted = [&](std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes, bool hasCase = true) {
        return batteryList(makeBatteries(recordPayload(bytes), true, true, true, hasCase, false, "DEV",
                                         BatteryLevelEncoding::decryptedBytes, aggregator));
    };
    // Bytes 10, 11 and 12 hold the sending bud, the other bud and the case. The low seven bits are
    // the percentage and the top bit means charging, so 0x80 | 50 reads as "50+".
    EXPECT_EQ(decrypted({{3, 0x41}, {10, 100}, {11, 0x80 | 50}, {12, 40}}), "rightBud 100; leftBud 50+; chargingCase 40; ");
    // Missing primary and case readings come from the aggregator; the
    // secondary reading was never recorded, so it is not remembered.
    clock.advance(4s);
    // 101 is above 100 and a case level of 0 does not count, so both readings are missing here and
    // are filled from memory.
    EXPECT_EQ(decrypted({{3, 0x40}, {10, 101}, {12, 0}}), "rightBud 100; chargingCase 40; ");
    clock.advance(1s);  // the case reading is now 5 s old
    // Handing out a remembered reading does not renew it. Had the previous call stored the case
    // level again, it would be one second old now and still be listed. The bud reading of the same
    // age is still valid.
    EXPECT_EQ(decrypted({{3, 0x40}, {10, 101}, {12, 0}}), "rightBud 100; ");
    // Without a charging case, memory is not consulted, so the missing main level leaves the list
    // empty although the bud level was still available one call earlier.
    EXPECT_EQ(decrypted({{3, 0x41}, {10, 101}}, false), "");
}

// The pure conversion: remembered readings fill the gaps, fresh primary and
// case readings come back to be remembered, and nothing is recorded anywhere.
TEST(ProximityConversions, ConversionTakesRememberedReadingsAndReturnsTheOnesToRemember) {
    const BatteryFields full{.hasPrimaryLevel = true, .hasSecondaryLevel = true, .hasCaseLevel = true, .hasChargingCase = true};
    const RememberedBatteries remembered{.leftBud = Battery(Position::leftBud, 0.4, false),
                                         .chargingCase = Battery(Position::chargingCase, 0.9, true)};
    // Right primary at 100 %, no secondary bit, case level 0: left and case remembered.
    auto conversion = convertBatteries(recordPayload({{3, 0x40}, {4, 0x0A}, {5, 0x00}}), full, remembered);
    EXPECT_EQ(batteryList(conversion.batteries), "rightBud 100; leftBud 40; chargingCase 90+; ");
    // The left bud and case levels borrowed from memory are not handed back, since storing them
    // again would make old readings look fresh.
    EXPECT_EQ(batteryList(conversion.toRemember), "rightBud 100; ");
    // A payload that stops before the case field: the layout says so.
    WexFoundation::HeadsetProperties withCase;
    withCase.hasChargingCase = true;
    const auto fields = BatteryFields::of(ProximityPayloadLayout::budLevels, withCase);
    EXPECT_EQ(fields, (BatteryFields{.hasPrimaryLevel = true, .hasSecondaryLevel = true, .hasChargingCase = true}));
    // Byte 5 would read as a charging case at 30 %, but the layout has no case level, so it is
    // ignored; with empty memory there is no case battery at all.
    conversion = convertBatteries(recordPayload({{3, 0x41}, {4, 0x5A}, {5, 0x43}}), fields, {});
    EXPECT_EQ(batteryList(conversion.batteries), "rightBud 100; leftBud 50; ");
    // The left bud's 50 % is fresh too, yet the secondary level is not among the readings to
    // remember.
    EXPECT_EQ(batteryList(conversion.toRemember), "rightBud 100; ");
    // Without a charging case nothing is remembered or taken from memory.
    conversion = convertBatteries(recordPayload({{4, 0x07}}), {.hasPrimaryLevel = true}, remembered);
    EXPECT_EQ(batteryList(conversion.batteries), "main 70; ");
    // The level belongs to the main battery here, and the left bud and case passed in as
    // remembered stay unused.
    EXPECT_TRUE(conversion.toRemember.empty());
}

// The advertisement the central manager decodes once: the layout follows
// the length byte, and anything that is no proximity-pairing payload is refused.
TEST(ProximityPairingAdvertisement, DecodesTheLayoutFromTheLengthByte) {
    struct Case {
        WexBase::Data bytes;
        std::optional<ProximityPayloadLayout> layout;
    };
    // The length byte and the number of bytes that really follow the four header bytes are set
    // separately, so that a row can make them disagree.
    const auto payload = [](std::uint8_t length, std::size_t present) {
        WexBase::Data bytes{0x4C, 0x00, 0x07, length};
        bytes.resize(4 + present, 0x11);
        return bytes;
    };
    // Lengths 10, 11 and 12 each add one level field, and from 13 on the layout has them all.
    // Extra bytes do not widen it: length 12 with 20 bytes present is still budLevels. A length
    // beyond the bytes present, a length of 0, other leading bytes, or data that ends before the
    // length byte gives no result.
    const std::vector<Case> cases = {
        {payload(10, 10), ProximityPayloadLayout::noLevels},   {payload(11, 11), ProximityPayloadLayout::primaryLevel},
        {payload(12, 12), ProximityPayloadLayout::budLevels},  {payload(13, 13), ProximityPayloadLayout::allLevels},
        {payload(25, 25), ProximityPayloadLayout::allLevels},  {payload(12, 20), ProximityPayloadLayout::budLevels},
        {payload(14, 13), std::nullopt} /* length beyond the bytes */,
        {payload(0, 4), std::nullopt},  {WexBase::Data{0x4C, 0x00, 0x12, 0x02, 0x00, 0x01}, std::nullopt},
        {WexBase::Data{0x4D, 0x00, 0x07, 0x01, 0x00}, std::nullopt}, {WexBase::Data{0x4C, 0x00, 0x07}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto decoded = ProximityPairingAdvertisement::decode(c.bytes);
        ASSERT_EQ(decoded.has_value(), c.layout.has_value()) << testing::PrintToString(c.bytes);
        if (!decoded) continue;
        EXPECT_EQ(decoded->layout, *c.layout) << testing::PrintToString(c.bytes);
        // The decoded value keeps the data with its header, while the record starts after it, at
        // the first payload byte.
        EXPECT_EQ(decoded->bytes, c.bytes);
        EXPECT_EQ(decoded->record.bytes[0], 0x11);
    }
    // The case record is the payload's first seven bytes, when there are seven.
    auto bytes = payload(7, 7);
    // The 4 skips the header. The product id sits in payload bytes 1 and 2, low byte first, so
    // 0x24 and 0x20 make 0x2024.
    bytes[4 + 1] = 0x24;
    bytes[4 + 2] = 0x20;
    EXPECT_EQ(ProximityPairingAdvertisement::decode(bytes)->chargingCaseRecord()->pid(), 0x2024);
    // Six payload bytes still decode as an advertisement; it is the case record that is absent.
    EXPECT_FALSE(ProximityPairingAdvertisement::decode(payload(6, 6))->chargingCaseRecord());
}

TEST(ProximityConversions, DecryptionReplacesTheEncryptedBlock) {
    const std::array<std::uint8_t, 16> key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Payload bytes 0 to 8 stay; bytes 9 to 15 of the record are the first
    // seven plaintext bytes of the block at payload bytes 9 to 24.
    WexBase::Data mfg = {0x4C, 0x00, 0x07, 0x19};
    // Each payload byte equals its own index, so a kept byte that ended up in the wrong place
    // would be noticed.
    for (std::uint8_t i = 0; i < 25; ++i) mfg.push_back(i);
    const auto record = decryptedAdvertisement(mfg, key);
    ASSERT_TRUE(record);
    // Offset 13 is the four header bytes plus the nine clear payload bytes. The expected plaintext
    // is computed separately from the same 16-byte block.
    const auto plain = platform::crypto::aes128DecryptBlock(key, std::span<const std::uint8_t>(mfg.data() + 13, 16));
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(record->bytes[i], i);
    for (std::size_t i = 9; i < 16; ++i) EXPECT_EQ(record->bytes[i], plain[i - 9]);
    // One byte less leaves 15 of the 16 block bytes, which cannot be decrypted, so the result is
    // empty.
    mfg.pop_back();
    EXPECT_FALSE(decryptedAdvertisement(mfg, key));
}

TEST(ProximityConversions, LEDRuleAndCaseState) {
    using Color = ChargingCase::LEDColor;
    // The first argument decides alone: the colour is white whatever the levels are.
    EXPECT_EQ(ledColor(true, 0.5, 0.1, 0.1, false), Color::white);
    // With the second argument at 0, 0.95 in the third gives green even beside a 0.1. Once the
    // second is 0.95, a low last level of 0.15 is enough to turn the result orange.
    EXPECT_EQ(ledColor(false, 0, 0.95, 0.1, false), Color::green);
    EXPECT_EQ(ledColor(false, 0, 0.5, 0.5, false), Color::orange);
    EXPECT_EQ(ledColor(false, 0.95, 0.5, 0.15, false), Color::orange);  // left low
    EXPECT_EQ(ledColor(false, 0.95, 0.5, 0.5, false), Color::green);
    EXPECT_EQ(ledColor(false, 0.95, 0.5, 0.5, true), Color::orange);  // charging below full
    EXPECT_EQ(ledColor(false, 1.0, 0.5, 0.5, true), Color::green);

    // With the clear scale, healthy buds (80 %, 70 %) in a full case are green, not "low".
    const auto full = chargingCaseState(recordPayload({{3, 0x61}, {4, 0x78}, {5, 0x0A}, {6, 0x00}}));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->ledColor(), Color::green);
    EXPECT_TRUE(full->lidClosed);
    EXPECT_EQ(full->ledStatus(), ChargingCase::LEDStatus::on);
    // Compared with the case above, the low nibble of byte 4 drops from 8 to 1, so the sending bud
    // is at 10 % and the light turns orange although the case is full. Byte 6 changes from 0 to 3,
    // which reads as an open lid.
    const auto low = chargingCaseState(recordPayload({{3, 0x61}, {4, 0x71}, {5, 0x0A}, {6, 0x03}}));
    EXPECT_EQ(low->ledColor(), Color::orange);
    EXPECT_FALSE(low->lidClosed);
    // Without a usable case level there is no case state at all: a nibble of 15 in the clear scale
    // and 101 in decrypted bytes both count as missing.
    EXPECT_FALSE(chargingCaseState(recordPayload({{5, 0x0F}})));
    EXPECT_FALSE(chargingCaseState(recordPayload({{12, 101}}), BatteryLevelEncoding::decryptedBytes));
    const auto oob = chargingCaseState(recordPayload({{3, 0x80}, {12, 50}}), BatteryLevelEncoding::decryptedBytes);
    EXPECT_EQ(oob->ledColor(), Color::white);
    EXPECT_EQ(oob->ledStatus(), ChargingCase::LEDStatus::blinking);
}

TEST(ProximityConversions, SmartChargingCaseRecord) {
    auto knowledge = std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>();
    WexFoundation::DeviceCharacteristicsMap map;
    // The catalogue is keyed by the product id as decimal text, here "8228".
    map.chargingCases[std::to_string(0x2024)] = {0x2024, 0x2014, "Case", true};
    knowledge->setMap(map);

    const Peripheral peripheral{WexBase::UUID(WexBase::UUID::Bytes{7}), std::nullopt};
    // In order: the state, the product id low byte first, the lid byte, then the levels of the
    // case, the primary bud and the secondary bud. 0x80 | 90 is a charging case at 90 %, and 101
    // means the primary bud has no reading.
    WexFoundation::casemfg record{{0x05, 0x24, 0x20, 0x07, 0x80 | 90, 101, 30}};
    const auto smartCase = makeSmartChargingCaseDevice(peripheral, record, -55, *knowledge);
    ASSERT_TRUE(smartCase);
    EXPECT_EQ(smartCase->id, peripheral.identifier);
    EXPECT_EQ(smartCase->state, 5);
    EXPECT_FALSE(smartCase->lidClosed);
    EXPECT_TRUE(smartCase->battery->isCharging());
    EXPECT_DOUBLE_EQ(smartCase->battery->level(), 0.9);
    EXPECT_FALSE(smartCase->primaryBudBattery);
    EXPECT_EQ(smartCase->secondaryBudBattery->position(), Position::leftBud);
    EXPECT_EQ(smartCase->rssi, -55);
    // The lid byte reads as open at 7 and closed at 8.
    record.bytes[3] = 8;
    EXPECT_TRUE(makeSmartChargingCaseDevice(peripheral, record, 0, *knowledge)->lidClosed);
    // The id becomes 0x2099, which the catalogue does not hold, so no device is made from an
    // otherwise usable record.
    record.bytes[1] = 0x99;
    EXPECT_FALSE(makeSmartChargingCaseDevice(peripheral, record, 0, *knowledge));
}

TEST(BLEProximityEngineSettings, PresetsAndEnrollment) {
    const auto& low = BLEProximityEngineSettings::lowPower();
    EXPECT_FALSE(low.sweetSpotRescanInterval);
    EXPECT_FALSE(low.enablePresenceVerification);
    EXPECT_EQ(low.presenceVerificationTimeout, 0);
    EXPECT_EQ(BLEProximityEngineSettings::defaultValue().deviceTimeoutDuringNormalScan, 60);
    EXPECT_TRUE(BLEProximityEngineSubsystemName().ends_with(".WexCore.ProximityEngine2"));
    WexFoundation::HeadsetProperties properties;
    EXPECT_FALSE(supportsChargingCaseEnrollment(properties));
    // Enrollment depends on whether a case product id is set, not on its value, so even 0 enables
    // it.
    properties.chargingCaseProductID = 0;
    EXPECT_TRUE(supportsChargingCaseEnrollment(properties));
}
