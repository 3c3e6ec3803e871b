// Sample devices: the charging-case light, the catalogue's say on the case,
// the fixed samples made once, and the product identifier of a model text.

#include "WexCore/Previews/PreviewDevices.hpp"

#include "WexFoundation/Knowledge/DeviceCharacteristicsMap.hpp"
#include "WexFoundation/Knowledge/HeadsetProperties.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

using namespace WexCore;
using WexFoundation::ChargingCase;
using WexFoundation::Device;
using LED = ChargingCase::LEDColor;

// 8228 with a charging case, 8202 without; the models table (identifier to
// name, which the knowledge also reads as the effective model) for the look-ups.
std::shared_ptr<WexFoundation::InMemoryDeviceKnowledgeManager> sampleKnowledge() {
    // The headsets table is keyed by model identifier and tells whether a product has a case; the
    // models table is separate and leads from identifier to name. Device1,8202 is missing from
    // models on purpose of the look-ups: "ZorPods Max" is reached there only through M1.
    WexFoundation::DeviceCharacteristicsMap map;
    WexFoundation::HeadsetProperties pro;
    pro.marketingName = "ZorPods Pro";
    pro.hasChargingCase = true;
    pro.productID = 8228;
    map.headsets["Device1,8228"] = pro;
    WexFoundation::HeadsetProperties max;
    max.marketingName = "ZorPods Max";
    max.productID = 8202;
    map.headsets["Device1,8202"] = max;
    // The last four rows form chains for the search by name. A name matches when it contains the
    // text: "M1" is found in "Alias M1", while "Loop" and "Hop" lead to each other and must not
    // make the search run forever.
    map.models = {{"Device1,8228", "ZorPods Pro"},
                  {"M1", "ZorPods Max"},
                  {"Device1,8203", "Alias M1"},
                  {"Hop", "Loop one"},
                  {"Loop", "Hop again"}};
    return std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>(map);
}

// Pairing is decided first, then whether the case level is usable, and only then the low-bud and
// level rules, so a row tests its rule only if the earlier ones let it through.
TEST(PreviewDevices, CaseLightFollowsPairingAndLevels) {
    struct Case {
        const char* name;
        bool paired;
        double caseLevel;
        bool caseCharging;
        // None means that the bud has no battery entry at all, which is different from an entry
        // with level 0.
        std::optional<double> left, right;
        LED expected;
    };
    // A case level of 0 or 1.5 is not usable, so the buds decide: one at 0.9 gives green even
    // beside one at 0.1. With a usable level, a bud above 0 and up to 0.2 forces orange. Otherwise
    // 0.95 is enough for green when idle, but while charging only 1.0 is.
    const std::vector<Case> cases = {
        {"unpaired", false, 1.0, false, 1.0, 1.0, LED::white},
        {"case unknown, a bud at 0.9", true, 0, false, 0.9, 0.5, LED::green},
        {"case unknown, buds at 0.5", true, 0, false, 0.5, 0.5, LED::orange},
        {"case above full, right bud at 0.9", true, 1.5, false, 0.1, 0.9, LED::green},
        {"a low bud", true, 0.95, false, 0.5, 0.1, LED::orange},
        {"a bud at 0.2 is low", true, 1.0, false, 0.2, 1.0, LED::orange},
        {"a bud at 0 is not low", true, 0.95, false, 0, 0.5, LED::green},
        {"no buds", true, 0.95, false, std::nullopt, std::nullopt, LED::green},
        {"case below 0.9", true, 0.85, false, 0.5, 0.5, LED::orange},
        {"charging below full", true, 0.95, true, 0.8, 0.8, LED::orange},
        {"full while charging", true, 1.0, true, 0.8, 0.8, LED::green},
    };
    const auto knowledge = sampleKnowledge();
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::vector<WexFoundation::Battery> batteries;
        if (entry.left) batteries.push_back(fakeLeftBud(*entry.left, false));
        if (entry.right) batteries.push_back(fakeRightBud(*entry.right, false));
        // Added in every round, since a headset gets a charging case only if the catalogue grants
        // one and a case battery is present.
        batteries.push_back(fakeChargingCase(entry.caseLevel, entry.caseCharging));
        const Device headset = fakeHeadset({.id = "A",
                                            .pid = 8228,
                                            .name = "Pro",
                                            .paired = entry.paired,
                                            .batteries = batteries,
                                            .caseLidClosed = true},
                                           *knowledge);
        // Must stop the test on failure, because the following lines dereference the case.
        ASSERT_TRUE(headset.chargingCase);
        EXPECT_EQ(headset.chargingCase->ledColor(), entry.expected);
        // The light is on in every row, unpaired included; only its colour varies.
        EXPECT_EQ(headset.chargingCase->ledStatus(), ChargingCase::LEDStatus::on);
        EXPECT_TRUE(headset.chargingCase->lidClosed);
    }
}

TEST(PreviewDevices, HeadsetTakesTheCatalogueEntryAndKeepsItsBatteries) {
    const auto knowledge = sampleKnowledge();
    // Includes a case battery although the model has no case. The battery must stay in the list
    // without creating a charging case.
    const std::vector batteries = {fakeMain(0.4, false), fakeChargingCase(1.0, false)};
    const Device max =
        fakeHeadset({.id = "B", .pid = 8202, .name = "Max", .paired = true, .batteries = batteries}, *knowledge);
    EXPECT_FALSE(max.chargingCase); // the catalogue gives 8202 no case
    EXPECT_EQ(max.batteries, batteries);
    EXPECT_EQ(max.marketingName, "ZorPods Max");
    EXPECT_EQ(max.brand, "Dovez");
    EXPECT_EQ(max.model, "Device1,8202");
    EXPECT_EQ(max.productId, 8202);
    EXPECT_EQ(max.currentListeningMode, WexFoundation::ListeningMode::noiseCancellation);
    // No bud positions were passed in, so this checks the default: both buds in the ears.
    EXPECT_EQ(max.inEarState(), (std::set{WexFoundation::BudState::left, WexFoundation::BudState::right}));

    // A case battery alone makes no case for a model with one either way round.
    EXPECT_FALSE(fakeHeadset({.id = "C", .pid = 8228, .paired = true, .batteries = {fakeMain(1, false)}}, *knowledge)
                     .chargingCase);

    // The first set is the in-ear state and the second the in-case state. The result is a new
    // device, and max keeps its own state for the comparison below.
    const Device moved = withBudState(max, {}, {WexFoundation::BudState::right});
    EXPECT_TRUE(moved.inEarState().empty());
    EXPECT_EQ(moved.inCaseState(), std::set{WexFoundation::BudState::right});
    // Putting both original states back must give an equal device, which shows that the first call
    // changed nothing but the bud positions.
    EXPECT_EQ(withBudState(moved, max.inEarState(), max.inCaseState()), max);
}

TEST(PreviewDevices, HostMacIsAPairedConnectedDovezMac) {
    const Device mac = fakeHostMac("H", "Mac15,3", "Desk", {fakeMain(0.5, true)}, WexBase::Data(6, 1));
    EXPECT_EQ(mac.kind, WexFoundation::DeviceKind::host);
    EXPECT_EQ(mac.brand, "Dovez");
    EXPECT_EQ(mac.marketingName, "Mac");
    EXPECT_EQ(mac.model, "Mac15,3");
    EXPECT_TRUE(mac.isPaired && mac.isConnectedToHost);
    // These optional fields are joined with "or", so a single one that is filled in fails the
    // check.
    EXPECT_FALSE(mac.productId || mac.status || mac.audioState || mac.currentListeningMode);
    EXPECT_TRUE(mac.inEarState().empty() && mac.inCaseState().empty());
}

// The suite's DeathTest ending makes GoogleTest run it before the ordinary suites.
TEST(PreviewDevicesDeathTest, AnUncataloguedProductStopsTheProcess) {
    const auto knowledge = sampleKnowledge();
    // The statement runs in a child process, so its end does not stop the test run. Product 1 is
    // absent from the headsets table, and the message must name it.
    EXPECT_DEATH((void)fakeHeadset({.id = "X", .pid = 1}, *knowledge), "Invalid headset product ID for fake device: 1");
}

TEST(PreviewDevices, FixedSamplesAreMadeOncePerProcess) {
    const auto knowledge = sampleKnowledge();
    // Held by reference, because the next check compares addresses; a copy would never be the same
    // object.
    const Device& pro = fakeZorPodsPro(*knowledge);
    EXPECT_EQ(&fakeZorPodsPro(*knowledge), &pro);
    EXPECT_EQ(fakeZorPodsPro(*knowledge).id, pro.id);
    // The identifier is only checked for being a valid UUID and for staying the same between
    // calls, not against a fixed text.
    EXPECT_TRUE(WexBase::UUID::fromString(pro.id));
    EXPECT_EQ(pro.name, "Sample ZorPods Pro");
    EXPECT_EQ(pro.model, "ZorPods Pro"); // the effective model of "Device1,8228"
    ASSERT_TRUE(pro.chargingCase);
    EXPECT_EQ(pro.chargingCase->ledColor(), LED::green);
    EXPECT_FALSE(pro.chargingCase->lidClosed);
    EXPECT_EQ(pro.address, WexBase::Data(6, 0xFF));

    const Device& max = fakeZorPodsMax(*knowledge);
    // The two samples need different identifiers to be told apart as devices.
    EXPECT_NE(max.id, pro.id);
    EXPECT_EQ(max.colorCode, 16);
    EXPECT_FALSE(max.chargingCase);
}

TEST(PreviewDevices, HeadsetPIDOfModelTexts) {
    const auto knowledge = sampleKnowledge();
    struct Case {
        std::string text;
        std::optional<std::int64_t> expected;
    };
    // A number after "Device1," is taken from the text itself, so 8206 and -12 work without a
    // catalogue entry. A sign is allowed, but the whole rest must be a number that fits 64 bits:
    // "82 28", an empty rest and twenty nines give none. Other texts are looked up as model names.
    const std::vector<Case> cases = {
        {"Device1,8228", 8228},         {"Vendor76-Device1,8206", 8206},
        {"Device1,-12", -12},           {"Device1,+12", 12},
        {"Device1,zor", std::nullopt},  {"Device1,82 28", std::nullopt},
        {"Device1,", std::nullopt},     {"Device1,99999999999999999999", std::nullopt},
        {"ZorPods Pro", 8228},                                         // a model name
        {"ZorPods Max", 8203},                                         // through "M1" to "Device1,8203"
        {"ZorPods Mini", std::nullopt}, {"zorpods pro", std::nullopt}, // names match case-sensitively
        {"Loop", std::nullopt},                                        // "Loop" -> "Hop" -> "Loop" again
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(debug_headsetPID(*knowledge, entry.text), entry.expected) << entry.text;
    }
}

} // namespace
