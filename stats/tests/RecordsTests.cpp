#include "StatsTestSupport.hpp"

#include "stats/Query/StatsCoders.hpp"
#include "stats/Records/AddressLSB.hpp"
#include "stats/Records/ObservationBatch.hpp"
#include "stats/Records/StatsTimestamp.hpp"

#include "WexFoundation/Records/EnumTable.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace WexStats;
using WexFoundation::Data;
using WexFoundation::Date;
using WexFoundation::Value;
using WexFoundation::Coding::DecodingError;
using Q = BatteryObservationQuality;

namespace {

ObservationBatch goldenBatch() {
    return ObservationBatch{
        .devices = {{.id = "A1B2-C3", .kind = 0, .model = "Device1,1", .name = "ZorPods"}},
        .battery = {{.device = 0, .ts = 1700000000, .part = 2, .level = 37, .chargeState = 1, .quality = Q{9}}},
        .events = {{.device = SignalEvent::systemDevice, .ts = 1700000001, .signal = StatsSignal::systemPower, .value = 1},
                   {.device = 0, .ts = 1700000002, .signal = StatsSignal::rssiFloor, .value = -69},
                   {.device = 0,
                    .ts = 1700000003,
                    .signal = StatsSignal::adapterModel,
                    .value = 0,
                    .stringValue = "A1692"}}};
}

void expectSameBatch(const ObservationBatch& a, const ObservationBatch& b) {
    EXPECT_EQ(a.devices, b.devices);
    EXPECT_EQ(a.battery, b.battery);
    EXPECT_EQ(a.events, b.events);
}

// The golden batch's tree with one event's key set to a value.
Value batchWithEventKey(const std::string& key, Value value) {
    Value tree = StatsTesting::plistFixture("observation-batch.plist");
    (*(*tree.dictionaryValue())["events"].arrayValue())[0].dictionaryValue()->set(key, std::move(value));
    return tree;
}

} // namespace

TEST(ObservationBatchCoding, EncodesExactlyTheGoldenPropertyList) {
    EXPECT_EQ(WexFoundation::Coding::toValue(goldenBatch()), StatsTesting::plistFixture("observation-batch.plist"));
}

TEST(ObservationBatchCoding, DecodesTheGoldenPropertyListAndRoundTripsThroughTheBinaryForm) {
    const auto fromFixture =
        WexFoundation::Coding::fromValue<ObservationBatch>(StatsTesting::plistFixture("observation-batch.plist"));
    expectSameBatch(fromFixture, goldenBatch());
    EXPECT_FALSE(fromFixture.events[0].stringValue.has_value());
    EXPECT_EQ(fromFixture.events[2].stringValue, "A1692");

    const Data bytes = statsPropertyListEncoder().encode(goldenBatch());
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");
    expectSameBatch(statsPropertyListDecoder().decode<ObservationBatch>(bytes), goldenBatch());
}

TEST(ObservationBatchCoding, EmptyListsAreWrittenAsEmptyArrays) {
    const Value tree = WexFoundation::Coding::toValue(ObservationBatch{});
    for (const char* key : {"devices", "battery", "events"}) {
        const Value* list = tree.dictionaryValue()->find(key);
        ASSERT_NE(list, nullptr) << key;
        ASSERT_NE(list->arrayValue(), nullptr) << key;
        EXPECT_TRUE(list->arrayValue()->empty()) << key;
    }
}

TEST(ObservationBatchCoding, RefusesWhatTheFieldsCannotHold) {
    using Kind = DecodingError::Kind;
    struct Case {
        const char* name;
        Value tree;
        Kind kind;
    };
    Value withoutEvents = StatsTesting::plistFixture("observation-batch.plist");
    withoutEvents.dictionaryValue()->remove("events");
    Value partTooWide = StatsTesting::plistFixture("observation-batch.plist");
    (*(*partTooWide.dictionaryValue())["battery"].arrayValue())[0].dictionaryValue()->set(
        "part", Value(std::int64_t{1} << 32));
    const Case cases[] = {
        {"signal 0", batchWithEventKey("signal", Value(std::int64_t{0})), Kind::dataCorrupted},
        {"signal 22", batchWithEventKey("signal", Value(std::int64_t{22})), Kind::dataCorrupted},
        {"signal beyond 32 bits", batchWithEventKey("signal", Value(std::int64_t{1} << 33)), Kind::dataCorrupted},
        {"value as text", batchWithEventKey("value", Value(std::string("1"))), Kind::typeMismatch},
        {"events missing", withoutEvents, Kind::keyNotFound},
        {"part beyond 32 bits", partTooWide, Kind::dataCorrupted},
    };
    for (const auto& c : cases) {
        const auto error = StatsTesting::decodingError<ObservationBatch>(c.tree);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), c.kind) << c.name;
    }
}

TEST(ObservationBatchCoding, UnnamedQualityBitsAndUnknownKeysAreKept) {
    Value tree = StatsTesting::plistFixture("observation-batch.plist");
    (*(*tree.dictionaryValue())["battery"].arrayValue())[0].dictionaryValue()->set("quality", Value(std::int64_t{16}));
    tree.dictionaryValue()->set("somethingNewer", Value(true));
    const auto batch = WexFoundation::Coding::fromValue<ObservationBatch>(tree);
    EXPECT_EQ(batch.battery[0].quality.rawValue, 16);
    EXPECT_TRUE(batch.battery[0].quality.isReliableLevel());
}

TEST(ObservationBatch, CountsObservationsAndEventsButNotDevices) {
    ObservationBatch batch{.devices = {{.id = "A"}, {.id = "B"}}};
    EXPECT_EQ(batch.count(), 0u);
    EXPECT_TRUE(batch.isEmpty());
    EXPECT_EQ(goldenBatch().count(), 4u);
    EXPECT_FALSE(goldenBatch().isEmpty());
}

TEST(ObservationBatch, DeviceRecordTakesTheNameElseTheMarketingName) {
    auto device = StatsTesting::headset("X-1");
    const auto unnamed = ObservationBatch::DeviceRecord::fromDevice(device);
    EXPECT_EQ(unnamed.name, "ZorPods Pro");
    EXPECT_EQ(unnamed.kind, 0);
    EXPECT_EQ(unnamed.model, "Device1,1");
    device.name = "Kim's ZorPods";
    device.kind = WexFoundation::DeviceKind::mac;
    const auto named = ObservationBatch::DeviceRecord::fromDevice(device);
    EXPECT_EQ(named.name, "Kim's ZorPods");
    EXPECT_EQ(named.kind, 4);
}

TEST(ObservationRecords, EqualityAndHashCoverEveryFieldAndThePresenceOfText) {
    const SignalEvent event{.device = 0, .ts = 5, .signal = StatsSignal::adapterModel, .value = 0};
    SignalEvent withEmptyText = event;
    withEmptyText.stringValue = "";
    EXPECT_NE(event, withEmptyText);
    EXPECT_EQ(std::hash<SignalEvent>{}(event), std::hash<SignalEvent>{}(SignalEvent(event)));
    EXPECT_NE(std::hash<SignalEvent>{}(event), std::hash<SignalEvent>{}(withEmptyText));

    const BatteryObservation observation{.device = 1, .ts = 2, .part = 3, .level = 4, .chargeState = 0};
    BatteryObservation other = observation;
    other.quality = Q::heartbeat;
    EXPECT_NE(observation, other);
    EXPECT_NE(std::hash<BatteryObservation>{}(observation), std::hash<BatteryObservation>{}(other));
}

TEST(BatteryObservationQuality, OnlyTheThreeDoubtBitsMakeALevelUnreliable) {
    struct Case {
        Q quality;
        bool reliable;
    };
    const Case cases[] = {
        {Q{}, true},
        {Q::heartbeat, true},
        {Q::stale, false},
        {Q::unsupportedTransport, false},
        {Q::suspectZero, false},
        {Q{Q::stale, Q::heartbeat}, false},
        {Q{Q::suspectZero, Q::heartbeat}, false},
        {Q{16}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.quality.isReliableLevel(), c.reliable) << c.quality.rawValue;
}

TEST(StatsSignal, CatalogueRunsFromPresenceToAdapterModel) {
    const auto cases = WexFoundation::allCases<StatsSignal>();
    ASSERT_EQ(cases.size(), 21u);
    EXPECT_EQ(cases.front(), StatsSignal::presence);
    EXPECT_EQ(WexFoundation::rawValue(cases.front()), 1);
    EXPECT_EQ(cases.back(), StatsSignal::adapterModel);
    EXPECT_EQ(WexFoundation::rawValue(cases.back()), 21);
    EXPECT_EQ(description(StatsSignal::hostCurrentCapacity), "hostCurrentCapacity");
    EXPECT_FALSE(WexFoundation::fromRawValue<StatsSignal>(0));
    EXPECT_FALSE(WexFoundation::fromRawValue<StatsSignal>(22));
}

TEST(StatsTimestamp, RoundsHalvesAwayFromZeroAndRefusesWhatDoesNotFit) {
    struct Case {
        double unixSeconds;
        std::optional<std::int64_t> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1700000000.5, 1700000001},
        {1699999999.4999, 1699999999},
        {12.5, 13},
        {-12.5, -13},
        {12.49, 12},
        {0, 0},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
        {9223372036854775808.0, std::nullopt},
        {1e300, std::nullopt},
        {nan, std::nullopt},
        {infinity, std::nullopt},
        {-infinity, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statsTimestamp(Date::fromUnixTime(c.unixSeconds)), c.expected) << c.unixSeconds;
    }
    // The two clocks are 978,307,200 seconds apart.
    EXPECT_EQ(statsTimestamp(Date{0}), 978307200);
}

TEST(AddressLSB, ReadsUpToSevenBigEndianBytes) {
    struct Case {
        Data bytes;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {{0xFF}, 255},
        {{0x12, 0x34, 0x56}, 0x123456},
        {Data(7, 0xFF), 72057594037927935},
        {Data(8, 0x01), std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(int64FromAddressLSB(c.bytes), c.expected) << c.bytes.size();
}

TEST(AddressLSB, WritesTheShortestFormPaddedButNeverCut) {
    struct Case {
        std::int64_t value;
        std::size_t byteCount;
        Data expected;
    };
    const Case cases[] = {
        {0x01020304, 3, {0x01, 0x02, 0x03, 0x04}},
        {0x56, 3, {0x00, 0x00, 0x56}},
        {0, 3, {0x00, 0x00, 0x00}},
        {-1, 3, {0x00, 0x00, 0x00}},
        {std::numeric_limits<std::int64_t>::min(), 2, {0x00, 0x00}},
        {0x123456, 0, {0x12, 0x34, 0x56}},
    };
    for (const auto& c : cases) EXPECT_EQ(addressLSBData(c.value, c.byteCount), c.expected) << c.value;

    for (const Data& bytes : {Data{0x00}, Data{0x00, 0x00, 0x07}, Data{0xAB, 0xCD, 0xEF}, Data(7, 0xFF)}) {
        EXPECT_EQ(addressLSBData(*int64FromAddressLSB(bytes), bytes.size()), bytes);
    }
}
