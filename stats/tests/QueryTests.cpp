#include "StatsTestSupport.hpp"

#include "stats/Query/StatsCoders.hpp"
#include "stats/Query/StatsQuery.hpp"
#include "stats/Query/StatsResponse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace WexStats;
using WexFoundation::Data;
using WexFoundation::Date;
using WexFoundation::ListeningMode;
using WexFoundation::Value;
using WexFoundation::Coding::DecodingError;
using Position = WexFoundation::Battery::Position;

namespace {

// Dates of the fixtures (whole seconds: XML property lists keep no fractions).
const Date k0900{819018000};
const Date k1000{819021600};
const Date k1200{819028800};
const Date kDay14{818899200};
const Date kDay15{818985600};
const Data kHost{0x12, 0x34, 0x56};

Value fixture(const std::string& file, const std::string& name) {
    const Value all = StatsTesting::plistFixture(file);
    const Value* one = all.dictionaryValue()->find(name);
    EXPECT_NE(one, nullptr) << name;
    return one ? *one : Value();
}

const StatsRange kRange{.start = k0900, .end = k1200, .bucketSeconds = 3600};

StatsTimeline timeline() {
    return {.range = kRange,
            .buckets = {{.start = k0900,
                         .parts = {{.part = Position::leftBud,
                                    .levelFirst = 90,
                                    .levelLast = 80,
                                    .levelMin = 80,
                                    .levelMax = 90,
                                    .levelAverage = 84,
                                    .isMostlyCharging = false,
                                    .isReliable = true,
                                    .sampleCount = 7}},
                         .listeningSeconds = 1800,
                         .callSeconds = 600,
                         .idleSeconds = 1200}}};
}

DeviceUsageSummary summary() {
    return {.listeningTime = 3600.5,
            .callTime = 60,
            .timeInEarPerPart = {{Position::leftBud, 90.5}},
            .listeningModeSplit = {{ListeningMode::noiseCancellation, 1200}, {ListeningMode::adaptive, 300}},
            .connectedTime = 7200,
            .disconnectCount = 2,
            .lidOpenCount = 5,
            .sessionCount = 3,
            .chargeCycleCount = 1,
            .fastestDrainingBattery = Position::rightBud,
            .mostlyUsedWithDeviceLSB = kHost};
}

std::vector<SessionRecord> sessions() {
    return {{.start = k0900,
             .end = k1000,
             .hostLSB = kHost,
             .listeningTime = 1800,
             .callTime = 0,
             .drainPercentPerHourPerPart = {{Position::leftBud, 12}},
             .estimatedFullChargeMinutes = 500},
            {.start = k1000, .end = k1200}};
}

std::vector<BatteryHealthPoint> healthPoints() {
    return {{.day = kDay14, .maxCapacity = 4200, .designCapacity = 5000, .estimatedFullChargeMinutes = -1},
            {.day = kDay15}};
}

template <class T>
T decoded(const Value& tree) {
    return WexFoundation::Coding::fromValue<T>(tree);
}

// The question's tree with one path's value replaced.
Value timelineQueryWith(const std::function<void(Value::Dictionary&)>& change) {
    Value tree = fixture("stats-queries.plist", "timeline");
    change(*tree.dictionaryValue());
    return tree;
}

} // namespace

TEST(StatsQueryCoding, EveryCaseEncodesExactlyItsGoldenForm) {
    const std::pair<const char*, StatsQuery> cases[] = {
        {"timeline", {StatsQuery::Timeline{"D", kRange}}},
        {"rangeSummary", {StatsQuery::RangeSummary{"D", kDay14, k1200}}},
        {"allTimeSummary", {StatsQuery::AllTimeSummary{"D"}}},
        {"sessions", {StatsQuery::Sessions{"D", kDay14, k1200}}},
        {"batteryHealth", {StatsQuery::BatteryHealth{"D"}}},
    };
    for (const auto& [name, query] : cases) {
        const Value golden = fixture("stats-queries.plist", name);
        EXPECT_EQ(WexFoundation::Coding::toValue(query), golden) << name;
        const auto back = decoded<StatsQuery>(golden);
        EXPECT_EQ(back.value.index(), query.value.index()) << name;
        EXPECT_EQ(back.deviceID(), "D");
    }
    const auto range = std::get<StatsQuery::Timeline>(decoded<StatsQuery>(fixture("stats-queries.plist", "timeline")).value);
    EXPECT_EQ(range.range, kRange);
    const auto span = std::get<StatsQuery::Sessions>(decoded<StatsQuery>(fixture("stats-queries.plist", "sessions")).value);
    EXPECT_EQ(span.start, kDay14);
    EXPECT_EQ(span.end, k1200);
}

TEST(StatsResponseCoding, EveryCaseEncodesExactlyItsGoldenForm) {
    const std::pair<const char*, StatsResponse> cases[] = {
        {"timeline", {StatsResponse::Timeline{timeline()}}},
        {"summary", {StatsResponse::Summary{summary()}}},
        {"sessions", {StatsResponse::Sessions{sessions()}}},
        {"batteryHealth", {StatsResponse::BatteryHealth{healthPoints()}}},
        {"empty", {StatsResponse::Empty{}}},
        {"failure", {StatsResponse::Failure{"SQLite error 11: database disk image is malformed"}}},
    };
    for (const auto& [name, response] : cases) {
        const Value golden = fixture("stats-responses.plist", name);
        EXPECT_EQ(WexFoundation::Coding::toValue(response), golden) << name;
        EXPECT_EQ(decoded<StatsResponse>(golden).value.index(), response.value.index()) << name;
    }
    const auto answer = [](const char* name) { return decoded<StatsResponse>(fixture("stats-responses.plist", name)); };
    EXPECT_EQ(std::get<StatsResponse::Timeline>(answer("timeline").value).timeline, timeline());
    EXPECT_EQ(std::get<StatsResponse::Summary>(answer("summary").value).summary, summary());
    EXPECT_EQ(std::get<StatsResponse::Sessions>(answer("sessions").value).sessions, sessions());
    EXPECT_EQ(std::get<StatsResponse::BatteryHealth>(answer("batteryHealth").value).points, healthPoints());
    EXPECT_EQ(std::get<StatsResponse::Failure>(answer("failure").value).description,
              "SQLite error 11: database disk image is malformed");
}

TEST(StatsQueryCoding, BinaryFormKeepsFractionsOfASecondAndAZeroBucket) {
    const StatsRange range{.start = Date{819018000.25}, .end = Date{-1000.5}, .bucketSeconds = 0};
    const Data bytes = statsPropertyListEncoder().encode(StatsQuery{StatsQuery::Timeline{"D", range}});
    const auto back = statsPropertyListDecoder().decode<StatsQuery>(bytes);
    EXPECT_EQ(std::get<StatsQuery::Timeline>(back.value).range, range);

    const Data answerBytes = statsPropertyListEncoder().encode(StatsResponse{StatsResponse::Sessions{sessions()}});
    EXPECT_EQ(std::get<StatsResponse::Sessions>(statsPropertyListDecoder().decode<StatsResponse>(answerBytes).value).sessions,
              sessions());
}

TEST(StatsUnionDecoding, RootMustNameExactlyOneCase) {
    const auto timelineBody = fixture("stats-queries.plist", "timeline")["timeline"];
    struct Case {
        const char* name;
        Value tree;
        std::optional<DecodingError::Kind> failure;
    };
    const Case cases[] = {
        {"two cases", Value(Value::Dictionary{{"timeline", timelineBody}, {"sessions", timelineBody}}),
         DecodingError::Kind::typeMismatch},
        {"no case, unknown keys only", Value(Value::Dictionary{{"timelines", timelineBody}}),
         DecodingError::Kind::typeMismatch},
        {"empty root", Value(Value::Dictionary{}), DecodingError::Kind::typeMismatch},
        {"one case and an unknown key", Value(Value::Dictionary{{"timeline", timelineBody}, {"extra", Value(1)}}),
         std::nullopt},
        {"payload not a record", Value(Value::Dictionary{{"allTimeSummary", Value("D")}}),
         DecodingError::Kind::typeMismatch},
        {"payload key missing", Value(Value::Dictionary{{"allTimeSummary", Value(Value::Dictionary{})}}),
         DecodingError::Kind::keyNotFound},
    };
    for (const auto& c : cases) {
        if (!c.failure) {
            EXPECT_EQ(decoded<StatsQuery>(c.tree).deviceID(), "D") << c.name;
            continue;
        }
        const auto error = StatsTesting::decodingError<StatsQuery>(c.tree);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), *c.failure) << c.name;
        if (*c.failure == DecodingError::Kind::typeMismatch && std::string(c.name) != "payload not a record") {
            EXPECT_EQ(error->debugDescription(), "Invalid number of keys found, expected one.") << c.name;
        }
    }

    // Answers follow the same rule; `empty` must hold a record too.
    EXPECT_TRUE(StatsTesting::decodingError<StatsResponse>(
        Value(Value::Dictionary{{"empty", Value(Value::Dictionary{})}, {"failure", Value(Value::Dictionary{{"_0", Value("x")}})}})));
    const auto notARecord = StatsTesting::decodingError<StatsResponse>(Value(Value::Dictionary{{"empty", Value(1)}}));
    ASSERT_TRUE(notARecord);
    EXPECT_EQ(notARecord->kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(decoded<StatsResponse>(Value(Value::Dictionary{{"empty", Value(Value::Dictionary{})}, {"x", Value(1)}}))
                  .value.index(),
              4u);
}

TEST(StatsUnionDecoding, PairArraysNeedEvenLengthAndKnownKeys) {
    const auto summaryWith = [](Value::Array pairs) {
        Value tree = fixture("stats-responses.plist", "summary");
        (*(*tree.dictionaryValue())["summary"].dictionaryValue())["_0"].dictionaryValue()->set("timeInEarPerPart",
                                                                                             Value(std::move(pairs)));
        return tree;
    };
    const auto odd = StatsTesting::decodingError<StatsResponse>(summaryWith({Value(2), Value(1.0), Value(3)}));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->kind(), DecodingError::Kind::dataCorrupted);
    const auto keyFour = StatsTesting::decodingError<StatsResponse>(summaryWith({Value(4), Value(1.0)}));
    ASSERT_TRUE(keyFour);
    EXPECT_EQ(keyFour->kind(), DecodingError::Kind::dataCorrupted);

    const auto repeated = decoded<StatsResponse>(summaryWith({Value(3), Value(10.0), Value(3), Value(20.0)}));
    EXPECT_EQ(std::get<StatsResponse::Summary>(repeated.value).summary.timeInEarPerPart,
              (std::map<Position, double>{{Position::rightBud, 20.0}}));
}

TEST(StatsUnionDecoding, QuestionsRefuseInstantsOutsideTheStatisticsRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const double seconds : {nan, infinity, -infinity, 1e19, -1e19}) {
        const Value badRange = timelineQueryWith([&](Value::Dictionary& root) {
            root["timeline"].dictionaryValue()->find("range")->dictionaryValue()->set("end", Value(Date{seconds}));
        });
        const auto error = StatsTesting::decodingError<StatsQuery>(badRange);
        ASSERT_TRUE(error) << seconds;
        EXPECT_EQ(error->kind(), DecodingError::Kind::dataCorrupted) << seconds;

        Value badStart = fixture("stats-queries.plist", "sessions");
        (*badStart.dictionaryValue())["sessions"].dictionaryValue()->set("start", Value(Date{seconds}));
        EXPECT_TRUE(StatsTesting::decodingError<StatsQuery>(badStart)) << seconds;
    }
    // The widest instants that still fit are accepted.
    const Value wide = timelineQueryWith([](Value::Dictionary& root) {
        root["timeline"].dictionaryValue()->find("range")->dictionaryValue()->set("start", Value(Date{-9.2e18}));
    });
    EXPECT_EQ(std::get<StatsQuery::Timeline>(decoded<StatsQuery>(wide).value).range.start, Date{-9.2e18});
}

TEST(StatsQueryRecords, ComputedMembers) {
    struct RatioCase {
        std::optional<std::int64_t> maxCapacity, designCapacity;
        std::optional<double> expected;
    };
    for (const auto& c : {RatioCase{4200, 5000, 0.84}, RatioCase{5100, 5000, 1.02}, RatioCase{4200, 0, std::nullopt},
                          RatioCase{4200, -5, std::nullopt}, RatioCase{4200, std::nullopt, std::nullopt},
                          RatioCase{std::nullopt, 5000, std::nullopt}}) {
        const BatteryHealthPoint point{.maxCapacity = c.maxCapacity, .designCapacity = c.designCapacity};
        ASSERT_EQ(point.capacityRatio().has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_DOUBLE_EQ(*point.capacityRatio(), *c.expected);
        }
    }

    StatsTimelineBucket bucket{.start = k0900, .parts = {{.part = Position::leftBud, .sampleCount = 1}}};
    EXPECT_FALSE(bucket.isEmpty());
    EXPECT_TRUE(StatsTimelineBucket{}.isEmpty());
    EXPECT_TRUE(StatsTimeline{}.isEmpty());
    EXPECT_TRUE((StatsTimeline{.range = kRange, .buckets = {StatsTimelineBucket{}, StatsTimelineBucket{}}}.isEmpty()));
    EXPECT_FALSE((StatsTimeline{.range = kRange, .buckets = {StatsTimelineBucket{}, bucket}}.isEmpty()));

    bucket.parts.push_back({.part = Position::leftBud, .sampleCount = 2});
    EXPECT_EQ(bucket.part(Position::leftBud)->sampleCount, 1);
    EXPECT_FALSE(bucket.part(Position::rightBud));
}

TEST(StatsQueryRecords, EqualityAndHashFollowTheFields) {
    const auto a = summary();
    DeviceUsageSummary b = summary();
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<DeviceUsageSummary>{}(a), std::hash<DeviceUsageSummary>{}(b));
    b.mostlyUsedWithDeviceLSB.reset();
    EXPECT_NE(a, b);

    SessionRecord zero{.listeningTime = 0.0};
    SessionRecord negativeZero{.listeningTime = -0.0};
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(std::hash<SessionRecord>{}(zero), std::hash<SessionRecord>{}(negativeZero));
    SessionRecord notANumber{.listeningTime = std::nan("")};
    EXPECT_NE(notANumber, notANumber);
}
