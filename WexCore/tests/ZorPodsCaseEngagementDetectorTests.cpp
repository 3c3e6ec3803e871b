/*
 * Builds raw advertisements byte by byte and feeds them with timestamps to a detector that
 * recognises a bud taken out of its closed case and left alone. Evidence of one charging bud arms
 * the detector; advertisements from that bud alone must then follow for long enough, often enough
 * and without a break before one trigger fires. The detector takes time as an argument, so the
 * tests choose their timelines freely. Timestamps have to increase within a sequence, and only
 * reset() lets them start over.
 */
#include "WexCore/Discovery/ZorPodsCaseEngagementDetector.hpp"

#include "platform/dispatch/Clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using CaseBud = WexCore::ZorPodsCaseEngagementDetector::Bud;
using CaseConfiguration = WexCore::ZorPodsCaseEngagementDetector::Configuration;
using CaseTrigger = WexCore::ZorPodsCaseEngagementDetector::Trigger;

namespace {

constexpr std::uint16_t kPentoProduct = 0x200E;      // supports the heuristic
constexpr std::uint16_t kOtherPentoProduct = 0x2014; // supports it too
constexpr std::uint16_t kPlainProduct = 0x2002;      // known, without support

// One proximity-pairing advertisement, laid out as the headset sends it.
struct CaseAd {
    std::uint8_t state = 1;
    std::uint16_t productID = kPentoProduct;
    std::uint8_t status = 0;
    std::uint8_t caseState = 0; // low nibble 0: lid closed
    std::uint8_t audioState = 0;
    // The level is the low seven bits, so 0x7F reads as 127, which the tests use for a missing
    // reading.
    std::uint8_t primary = 40;  // level, bit 7 charging
    std::uint8_t secondary = 0; // likewise
    std::uint8_t payloadLength = 16;
    std::uint8_t companyLow = 0x4C;

    // Bytes not set here stay zero. Multi-byte values go low byte first: product 0x200E becomes
    // 0x0E, 0x20.
    WexBase::Data bytes() const {
        // Company identifier, type 0x07, length byte, then the payload.
        WexBase::Data data(4 + 16, 0);
        data[0] = companyLow;
        data[2] = 0x07;
        data[3] = payloadLength;
        std::uint8_t* payload = data.data() + 4;
        payload[0] = state;
        payload[1] = static_cast<std::uint8_t>(productID & 0xFF);
        payload[2] = static_cast<std::uint8_t>(productID >> 8);
        payload[3] = status;
        payload[6] = caseState;
        payload[8] = audioState;
        payload[10] = primary;
        payload[11] = secondary;
        // The size follows the length byte, so the two agree. With a length of 11 the result has
        // 15 bytes and the secondary level, payload byte 11, is cut off.
        data.resize(4 + payloadLength);
        return data;
    }
};

// The first three are bits of the status byte. The last belongs to the two level bytes; in the
// status byte 0x80 has another meaning, as the "out of box" row below shows.
constexpr std::uint8_t kStatusBothBuds = 0x01, kStatusLeftPrimary = 0x20, kStatusCaseBit = 0x40, kLevelCharging = 0x80;

// Both buds reported, `bud` charging at 40 % in the closed case (the right bud primary).
CaseAd chargingEvidence(CaseBud bud) {
    CaseAd ad{.status = kStatusBothBuds | kStatusCaseBit};
    // The left-primary bit stays clear, so the primary level belongs to the right bud and the
    // secondary to the left. The other bud has a level but no charging bit, as evidence must name
    // exactly one bud.
    if (bud == CaseBud::right) {
        ad.primary = kLevelCharging | 40;
        ad.secondary = 50;
    } else {
        ad.primary = 60;
        ad.secondary = kLevelCharging | 40;
    }
    return ad;
}

// `bud` advertising alone: out of case and ear, not charging.
CaseAd alone(CaseBud bud, std::uint8_t level = 40) {
    // A lone bud is the primary one, so only the left needs a status bit. The level is passed
    // through unchanged and may include the charging bit.
    return CaseAd{.status = bud == CaseBud::left ? kStatusLeftPrimary : std::uint8_t{0}, .primary = level};
}

// In order: confirmation duration 20 s, at least 3 observations, gaps of at most 10 s, evidence
// valid for 60 s, and a bud counted as charged from 100 %.
CaseConfiguration scannerCaseConfiguration() { return CaseConfiguration(20, 3, 10, 60, 100); }

WexCore::ZorPodsCaseEngagementDetector makeCaseDetector(CaseConfiguration configuration = scannerCaseConfiguration()) {
    return WexCore::ZorPodsCaseEngagementDetector(
        configuration, [](std::int64_t productID) -> std::shared_ptr<const WexFoundation::HeadsetProperties> {
            // A null result means an unknown product, which the tests keep apart from a known one
            // without support.
            if (productID != kPentoProduct && productID != kOtherPentoProduct && productID != kPlainProduct)
                return nullptr;
            WexFoundation::HeadsetProperties properties;
            properties.supportsPento = productID != kPlainProduct;
            return std::make_shared<const WexFoundation::HeadsetProperties>(properties);
        });
}

// Feeds timed advertisements; returns the times (and triggers) that fired.
struct CaseFeed {
    // Timing tests replace this with a detector of another configuration; the other tests use the
    // default.
    WexCore::ZorPodsCaseEngagementDetector detector = makeCaseDetector();
    std::vector<CaseTrigger> triggers{};

    void at(double t, const CaseAd& ad) {
        if (auto trigger = detector.process(ad.bytes(), t)) triggers.push_back(*trigger);
    }
    // Right-bud evidence at `evidenceAt`, then the right bud alone at each of `times`.
    void sequence(double evidenceAt, const std::vector<double>& times, CaseBud bud = CaseBud::right) {
        at(evidenceAt, chargingEvidence(bud));
        for (double t : times) at(t, alone(bud));
    }
};

} // namespace

// The scanner's sequence, timed by the manual clock as the scanner times it
// by uptime: alone for 20 s with 5 observations confirms at 25 s, once.
TEST(ZorPodsCaseEngagementDetector, ConfirmsABudAloneAfterChargingInTheClosedCaseOnce) {
    platform::dispatch::ManualClock clock;
    // Seconds since the clock's own start, which is 0 here: the first step of 5 s is later
    // reported as 5.
    auto uptime = [&] { return std::chrono::duration<double>(clock.now().time_since_epoch()).count(); };
    auto detector = makeCaseDetector();

    EXPECT_FALSE(detector.process(chargingEvidence(CaseBud::right).bytes(), uptime()));
    std::vector<std::optional<CaseTrigger>> results;
    // Observations fall at 5, 10, 15, 20, 25 and 30 s. The duration counts from the first one, not
    // from the evidence at 0, so the fifth confirms: 25 - 5 = 20 s.
    for (int i = 0; i < 6; ++i) {
        clock.advance(std::chrono::seconds(5));
        results.push_back(detector.process(alone(CaseBud::right, 57).bytes(), uptime()));
    }
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(results[i]) << "at " << 5 * (i + 1) << " s";
    ASSERT_TRUE(results[4]);
    EXPECT_EQ(*results[4], (CaseTrigger{.bud = CaseBud::right,
                                        .productID = kPentoProduct,
                                        .batteryPercentage = 57,
                                        .firstObservedAloneAt = 5,
                                        .detectedAt = 25,
                                        .observationCount = 5}));
    EXPECT_FALSE(results[5]) << "a bud triggers once until it is re-armed";

    // Back on charge re-arms it: the next sequence triggers again.
    clock.advance(std::chrono::seconds(5));
    EXPECT_FALSE(detector.process(chargingEvidence(CaseBud::right).bytes(), uptime()));
    std::optional<CaseTrigger> again;
    // The new evidence came at 35 s, so the bud is first alone at 40 s and confirmed at 60 s. The
    // loop stops there to keep that trigger.
    for (int i = 0; i < 5 && !again; ++i) {
        clock.advance(std::chrono::seconds(5));
        again = detector.process(alone(CaseBud::right, 56).bytes(), uptime());
    }
    ASSERT_TRUE(again);
    EXPECT_EQ(again->firstObservedAloneAt, 40);
    EXPECT_EQ(again->detectedAt, 60);
    EXPECT_EQ(again->batteryPercentage, 56);
}

// Which bud the evidence names, and which evidence starts nothing.
TEST(ZorPodsCaseEngagementDetector, ChargingEvidenceNamesTheChargingBudInAClosedCase) {
    struct Case {
        std::string name;
        CaseAd evidence;
        CaseBud aloneBud;
        bool triggers;
    };
    // The left-primary bit decides whose level is whose: with it the primary byte is the left
    // bud's, without it the right's. Of caseState only the low nibble counts, so 0x58 is lid state
    // 8 and closed, while 0x03 is open. A level of 100 reaches the charged threshold, so that bud
    // is no evidence.
    const std::vector<Case> cases = {
        {"right primary charging", chargingEvidence(CaseBud::right), CaseBud::right, true},
        {"right secondary charging", chargingEvidence(CaseBud::left), CaseBud::left, true},
        {"left primary charging",
         CaseAd{.status = kStatusBothBuds | kStatusCaseBit | kStatusLeftPrimary, .primary = kLevelCharging | 30, .secondary = 70},
         CaseBud::left, true},
        {"left primary, right charging",
         CaseAd{.status = kStatusBothBuds | kStatusCaseBit | kStatusLeftPrimary, .primary = 70, .secondary = kLevelCharging | 30},
         CaseBud::right, true},
        {"lid state 8 counts as closed", CaseAd{.status = kStatusBothBuds | kStatusCaseBit, .caseState = 0x58, .primary = kLevelCharging | 40},
         CaseBud::right, true},
        {"lid open", CaseAd{.status = kStatusBothBuds | kStatusCaseBit, .caseState = 0x03, .primary = kLevelCharging | 40},
         CaseBud::right, false},
        {"no case bit", CaseAd{.status = kStatusBothBuds, .primary = kLevelCharging | 40}, CaseBud::right, false},
        {"both charging", CaseAd{.status = kStatusBothBuds | kStatusCaseBit, .primary = kLevelCharging | 40, .secondary = kLevelCharging | 40},
         CaseBud::right, false},
        {"neither charging", CaseAd{.status = kStatusBothBuds | kStatusCaseBit, .primary = 40, .secondary = 40}, CaseBud::right,
         false},
        {"charging bud already full", CaseAd{.status = kStatusBothBuds | kStatusCaseBit, .primary = kLevelCharging | 100}, CaseBud::right,
         false},
        {"no secondary reading", CaseAd{.status = kStatusBothBuds | kStatusCaseBit, .primary = kLevelCharging | 40, .secondary = 0x7F},
         CaseBud::right, false},
        {"evidence for the other bud", chargingEvidence(CaseBud::left), CaseBud::right, false},
    };
    for (const auto& c : cases) {
        CaseFeed feed;
        feed.at(0, c.evidence);
        // These span exactly 20 s with gaps of 5 s, so whether a trigger comes depends on the
        // evidence alone.
        for (double t : {5.0, 10.0, 15.0, 20.0, 25.0}) feed.at(t, alone(c.aloneBud));
        // Asserted, not just expected, because the next check reads the first element.
        ASSERT_EQ(feed.triggers.size(), c.triggers ? 1U : 0U) << c.name;
        if (c.triggers) {
            EXPECT_EQ(feed.triggers[0].bud, c.aloneBud) << c.name;
        }
    }
}

// One advertisement at 12 s, between alone observations at 10 and 15 s,
// breaks the sequence: nothing triggers by 30 s.
TEST(ZorPodsCaseEngagementDetector, AnAdvertisementThatBreaksTheSequenceDropsTheBud) {
    struct Case {
        std::string name;
        CaseAd ad;
    };
    auto worn = [](std::uint8_t status) { return CaseAd{.status = status}; };
    // A default CaseAd is a valid observation of the right bud alone at 40 %, and each row changes
    // one field of it. The failure can therefore be put down to that field.
    const std::vector<Case> cases = {
        {"primary in ear", worn(0x02)},
        {"secondary in ear", worn(0x08)},
        {"out of box", worn(0x80)},
        {"audio playing", CaseAd{.audioState = 0x01}},
        {"in a call", CaseAd{.audioState = 0x02}},
        {"primary in case", worn(0x04)},
        {"case bit while alone", worn(kStatusCaseBit)},
        {"charging alone", alone(CaseBud::right, kLevelCharging | 40)},
        {"full alone", alone(CaseBud::right, 100)},
        {"no primary reading", alone(CaseBud::right, 0x7F)},
        {"the other bud alone", alone(CaseBud::left)},
        {"another supported product", CaseAd{.productID = kOtherPentoProduct}},
        {"unsupported product", CaseAd{.productID = kPlainProduct}},
        {"unknown product", CaseAd{.productID = 0x1234}},
        {"state byte not 1", CaseAd{.state = 0}},
        {"payload of 11 bytes", CaseAd{.payloadLength = 11}},
        {"not a Dovez advertisement", CaseAd{.companyLow = 0x4D}},
    };
    for (const auto& c : cases) {
        CaseFeed feed;
        feed.sequence(0, {5, 10});
        feed.at(12, c.ad);
        // Unbroken, the sequence would confirm at 25 s, 20 s after the first observation at 5 s.
        // The gaps stay under 10 s, so a missing trigger comes from the advertisement at 12 s and
        // not from a pause.
        for (double t : {15.0, 20.0, 25.0, 30.0}) feed.at(t, alone(CaseBud::right));
        EXPECT_TRUE(feed.triggers.empty()) << c.name;
    }
    // The control: the same timeline with an ordinary alone observation at 12 s.
    CaseFeed control;
    control.sequence(0, {5, 10, 12, 15, 20, 25});
    EXPECT_EQ(control.triggers.size(), 1U);
}

// Gaps, evidence lifetime and repeated timestamps, on explicit timelines.
TEST(ZorPodsCaseEngagementDetector, TimingRules) {
    struct Case {
        std::string name;
        CaseConfiguration configuration;
        std::vector<double> aloneAt; // after evidence at 0
        std::optional<double> detectedAt;
        std::int64_t observationCount = 0;
    };
    // A gap limit of 100 s takes pauses out of play, leaving the 60 s evidence lifetime as the
    // rule under test.
    const CaseConfiguration wideGap(20, 3, 100, 60, 100);
    // Limits are inclusive: a gap of 10 s and an observation 60 s after the evidence still count.
    // In the row that outlives the evidence, 50 to 70 s would be long enough, but the observation
    // at 61 s comes too late. With repeats, 5, 15 and 25 s make three observations, not five.
    const std::vector<Case> cases = {
        {"a pause of more than 10 s", scannerCaseConfiguration(), {5, 10, 21, 25, 30, 35}, std::nullopt},
        {"a pause of exactly 10 s", scannerCaseConfiguration(), {10, 20, 30}, 30, 3},
        {"alone begins 61 s after the evidence", wideGap, {61, 71, 81, 91}, std::nullopt},
        {"alone ends 60 s after the evidence", wideGap, {40, 50, 60}, 60, 3},
        {"alone outlives the evidence", wideGap, {50, 55, 61, 70}, std::nullopt},
        {"a repeated timestamp counts once", scannerCaseConfiguration(), {5, 5, 15, 15, 25}, 25, 3},
    };
    for (const auto& c : cases) {
        CaseFeed feed{.detector = makeCaseDetector(c.configuration)};
        feed.sequence(0, c.aloneAt);
        if (!c.detectedAt) {
            EXPECT_TRUE(feed.triggers.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(feed.triggers.size(), 1U) << c.name;
        EXPECT_EQ(feed.triggers[0].detectedAt, *c.detectedAt) << c.name;
        EXPECT_EQ(feed.triggers[0].observationCount, c.observationCount) << c.name;
    }
}

// Out-of-order and non-finite timestamps are ignored entirely, even when
// the advertisement would have broken the sequence.
TEST(ZorPodsCaseEngagementDetector, UnusableTimestampsChangeNothing) {
    const CaseAd inEar{.status = 0x02};
    // 14 s is earlier than the last observation at 15 s; the other two are not finite.
    for (double bad : {14.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        CaseFeed feed;
        feed.sequence(0, {5, 10, 15});
        feed.at(bad, inEar);
        feed.at(bad, chargingEvidence(CaseBud::right));
        // Confirms on 5, 10, 15 and 25 s: 20 s in all, with a last gap of exactly 10 s. Had
        // infinity been kept as the latest time, this observation would be out of order and
        // ignored.
        feed.at(25, alone(CaseBud::right));
        ASSERT_EQ(feed.triggers.size(), 1U) << bad;
        EXPECT_EQ(feed.triggers[0].observationCount, 4) << bad;
    }
}

// A product without case-engagement support never triggers, and reset()
// forgets the evidence and the last timestamp.
TEST(ZorPodsCaseEngagementDetector, UnsupportedProductsAndResetStartNothing) {
    CaseFeed unsupported;
    CaseAd evidence = chargingEvidence(CaseBud::right);
    evidence.productID = kPlainProduct;
    CaseAd bud = alone(CaseBud::right);
    bud.productID = kPlainProduct;
    // The same timeline triggers for a supported product, so only the product lookup can prevent
    // it here.
    unsupported.at(0, evidence);
    for (double t : {5.0, 10.0, 15.0, 20.0, 25.0, 30.0}) unsupported.at(t, bud);
    EXPECT_TRUE(unsupported.triggers.empty());

    CaseFeed forgets;
    forgets.sequence(0, {5, 10, 15});
    // Without the reset the sequence would confirm at 25 s. The observations after it find no
    // evidence to build on.
    forgets.detector.reset();
    for (double t : {20.0, 25.0, 30.0}) forgets.at(t, alone(CaseBud::right));
    EXPECT_TRUE(forgets.triggers.empty());

    CaseFeed restarts;
    restarts.sequence(100, {105, 110, 115, 120, 125});
    ASSERT_EQ(restarts.triggers.size(), 1U);
    restarts.detector.reset();
    restarts.sequence(0, {5, 10, 15, 20, 25}); // earlier than before the reset: accepted
    EXPECT_EQ(restarts.triggers.size(), 2U);
    // Only the progress is cleared; the configuration survives a reset.
    EXPECT_EQ(restarts.detector.configuration(), scannerCaseConfiguration());
}

TEST(ZorPodsCaseEngagementDetectorDeathTest, ConfigurationOutOfRangeStops) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork, which suits a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const double inf = std::numeric_limits<double>::infinity();
    // Each pattern is looked up in the dying process's error output, so the stop has to name the
    // parameter at fault. Every call breaks one rule and keeps the others valid.
    EXPECT_DEATH(CaseConfiguration(20, 3, 10, 60, 0), "chargedBatteryThreshold");
    EXPECT_DEATH(CaseConfiguration(20, 3, 10, 60, 101), "chargedBatteryThreshold");
    EXPECT_DEATH(CaseConfiguration(0, 3, 10, 60, 100), "confirmationDuration");
    // The lifetime is infinite too, so it is not shorter than the duration and only the infinite
    // duration can be at fault.
    EXPECT_DEATH(CaseConfiguration(inf, 3, 10, inf, 100), "confirmationDuration");
    EXPECT_DEATH(CaseConfiguration(20, 1, 10, 60, 100), "minimumObservations");
    EXPECT_DEATH(CaseConfiguration(20, 3, 0, 60, 100), "maximumObservationGap");
    // Evidence must last at least as long as the confirmation: 19 s is too short for 20 s.
    EXPECT_DEATH(CaseConfiguration(20, 3, 10, 19, 100), "chargingEvidenceLifetime");
    // The accepted edges: two observations, a lifetime equal to the duration, and a threshold of
    // 1.
    EXPECT_EQ(CaseConfiguration(20, 2, 0.5, 20, 1).minimumObservations(), 2);
}
