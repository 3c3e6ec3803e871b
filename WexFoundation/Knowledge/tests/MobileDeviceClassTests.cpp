// Mobile-device classes built from the device knowledge manager's map, and
// the in-memory manager that stands in for the remote map.

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Device/MobileDeviceClass.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace WexFoundation;

namespace {

using LogLevel = platform::log::Level;

// Installs a fresh in-memory manager (and so a fresh memo) for one test,
// recording its log lines; puts the previous manager back afterwards.
class KnowledgeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        manager_ = std::make_shared<InMemoryDeviceKnowledgeManager>(
            DeviceCharacteristicsMap{.mobileDeviceClasses = std::map<std::string, MobileDeviceClassInfo>{}}, [this](LogLevel level, const std::string& line) {
                // Map updates log at debug level; these tests read the lookups' lines.
                if (level != LogLevel::debug) lines_.emplace_back(level, line);
            });
        scope_.emplace(DeviceKnowledgeManager::sharedInstance().install(manager_));
        DeviceKnowledgeManager::catalogueMobileDeviceClasses();
    }
    void TearDown() override { scope_.reset(); }

    void setClasses(std::map<std::string, MobileDeviceClassInfo> classes, std::int64_t version = 1) {
        manager_->setMap({.version = version, .mobileDeviceClasses = std::move(classes)});
    }

    static std::vector<std::string> parentsOf(const MobileDeviceClass& mobileClass) {
        std::vector<std::string> raws;
        for (const auto& parent : mobileClass.companionParentClasses()) raws.push_back(parent.rawValue());
        return raws;
    }

    std::shared_ptr<InMemoryDeviceKnowledgeManager> manager_;
    std::vector<std::pair<LogLevel, std::string>> lines_;

private:
    std::optional<WexBase::SharedInstance<DeviceKnowledgeManager>::ScopedOverride> scope_;
};

MobileDeviceClassInfo companion(std::string name, std::set<std::string> parents) {
    return {.marketingName = std::move(name), .isCompanion = true, .companionParentClasses = std::move(parents)};
}

} // namespace

using MobileDeviceClassTest = KnowledgeFixture;
using DeviceKnowledgeManagerTest = KnowledgeFixture;

TEST_F(MobileDeviceClassTest, BuiltInFactsWithoutAMapEntry) {
    struct Case {
        const char* raw;
        bool supportsCompanion;
        bool isCompanion;
        std::vector<std::string> parents;
    };
    const Case cases[] = {
        {"Watch", false, true, {"iPhone"}},
        {"iPhone", true, false, {}},
        {"iphone", false, false, {}}, // comparisons are case-sensitive
        {"", false, false, {}},
        {"AudioAccessory", false, false, {}},
    };
    for (const auto& c : cases) {
        const MobileDeviceClass mobileClass(c.raw);
        EXPECT_EQ(mobileClass.rawValue(), c.raw);
        EXPECT_EQ(mobileClass.marketingName(), c.raw);
        EXPECT_EQ(mobileClass.id(), c.raw);
        EXPECT_EQ(mobileClass.description(), c.raw);
        EXPECT_EQ(mobileClass.supportsCompanion(), c.supportsCompanion) << c.raw;
        EXPECT_EQ(mobileClass.isCompanion(), c.isCompanion) << c.raw;
        EXPECT_EQ(parentsOf(mobileClass), c.parents) << c.raw;
    }
    EXPECT_EQ(MobileDeviceClass::HomePod().rawValue(), "AudioAccessory");
    EXPECT_EQ(MobileDeviceClass::VisionPro().rawValue(), kMobileDeviceClass_RealityDevice);
    // The default map has an empty class table: every lookup is an error line.
    ASSERT_FALSE(lines_.empty());
    EXPECT_EQ(lines_.front(), std::make_pair(LogLevel::error, std::string("MobileDevice class \"Watch\" is not mapped in "
                                                                         "DeviceCharacteristics version 0")));
}

TEST_F(MobileDeviceClassTest, FactsFromTheMap) {
    setClasses({
        {"Watch", companion("Dovez Watch", {"iPhone", "iPad"})},
        {"iPhone", {.marketingName = "Phone", .supportsCompanion = true}},
        {"iPad", {.marketingName = "Tablet", .companionParentClasses = {"iPhone"}}}, // not a companion: no parents
        {"Loop", companion("Loop", {"Loop", "iPhone"})},                               // never its own parent
    });
    const MobileDeviceClass watch("Watch");
    EXPECT_EQ(watch.marketingName(), "Dovez Watch");
    EXPECT_EQ(parentsOf(watch), (std::vector<std::string>{"iPad", "iPhone"}));
    EXPECT_EQ(watch.companionParentClasses()[1].marketingName(), "Phone");
    EXPECT_TRUE(MobileDeviceClass::iPhone().supportsCompanion());
    EXPECT_TRUE(MobileDeviceClass::iPad().companionParentClasses().empty());
    EXPECT_EQ(parentsOf(MobileDeviceClass("Loop")), (std::vector<std::string>{"iPhone"}));
    EXPECT_TRUE(lines_.empty());
}

// Once the runtime let its manager go, classes take the built-in facts
// again instead of failing for want of an installed manager.
TEST_F(MobileDeviceClassTest, WithNoManagerInstalledTheCatalogueGivesBuiltInFacts) {
    setClasses({{"iPhone", {.marketingName = "Phone", .supportsCompanion = true}}});
    EXPECT_EQ(MobileDeviceClass("iPhone").marketingName(), "Phone");
    TearDown();
    EXPECT_EQ(MobileDeviceClass("iPhone").marketingName(), "iPhone");
    EXPECT_TRUE(MobileDeviceClass("iPhone").supportsCompanion());
}

TEST_F(MobileDeviceClassTest, FirstBuildIsMemoisedForTheProcess) {
    setClasses({{"Watch", companion("Dovez Watch", {"iPhone"})}});
    const auto before = MobileDeviceClass::Watch();
    const auto lookups = manager_->mobileDeviceNameLookups();

    setClasses({{"Watch", {.marketingName = "Renamed"}}, {"iPod", {.marketingName = "Music"}}}, 2);
    const auto decoded = Coding::fromJSON<MobileDeviceClass>(R"("Watch")");
    EXPECT_EQ(decoded.marketingName(), "Dovez Watch");
    EXPECT_EQ(parentsOf(decoded), (std::vector<std::string>{"iPhone"}));
    EXPECT_EQ(decoded, before);
    EXPECT_EQ(manager_->mobileDeviceNameLookups(), lookups);
    // A raw value not built before reads the map now in force.
    EXPECT_EQ(MobileDeviceClass::iPod().marketingName(), "Music");
}

TEST_F(MobileDeviceClassTest, CompanionsNamingOneAnotherEndTheChain) {
    setClasses({
        {"A", companion("a", {"B"})},
        {"B", companion("b", {"C"})},
        {"C", companion("c", {"A", "B"})},
    });
    const MobileDeviceClass a("A");
    ASSERT_EQ(parentsOf(a), (std::vector<std::string>{"B"}));
    const auto& b = a.companionParentClasses()[0];
    ASSERT_EQ(parentsOf(b), (std::vector<std::string>{"C"}));
    const auto& c = b.companionParentClasses()[0];
    EXPECT_EQ(parentsOf(c), (std::vector<std::string>{"A", "B"}));
    // Met again inside its own parents: the facts, but no further parents.
    EXPECT_EQ(c.companionParentClasses()[0].marketingName(), "a");
    EXPECT_TRUE(c.companionParentClasses()[0].companionParentClasses().empty());
    EXPECT_TRUE(c.companionParentClasses()[1].companionParentClasses().empty());
    // The classes memoised on the way keep complete parent sets of their own.
    EXPECT_EQ(parentsOf(MobileDeviceClass("B")), (std::vector<std::string>{"C"}));
    EXPECT_EQ(parentsOf(MobileDeviceClass("C")), (std::vector<std::string>{"A", "B"}));
}

TEST_F(MobileDeviceClassTest, EqualityHashingAndCodingUseTheRawValueAlone) {
    const auto watch = MobileDeviceClass::Watch();
    EXPECT_EQ(Coding::toJSON(watch), R"("Watch")");
    EXPECT_EQ(Coding::fromJSON<MobileDeviceClass>(R"("Watch")"), watch);
    EXPECT_EQ(std::hash<MobileDeviceClass>{}(watch), std::hash<std::string>{}("Watch"));
    EXPECT_NE(watch, MobileDeviceClass::iPhone());
    try {
        (void)Coding::fromJSON<MobileDeviceClass>("1");
        ADD_FAILURE() << "decoded a number";
    } catch (const Coding::DecodingError& error) {
        EXPECT_EQ(error.kind(), Coding::DecodingError::Kind::typeMismatch);
    }
}

TEST_F(DeviceKnowledgeManagerTest, MobileDeviceNameLogsWhatTheMapLacks) {
    manager_->setMap({.version = 7, .mobileDeviceClasses = std::nullopt});
    EXPECT_FALSE(manager_->mobileDeviceName("Watch"));
    setClasses({{"iPhone", {.marketingName = "Phone"}}}, 8);
    EXPECT_FALSE(manager_->mobileDeviceName("Watch"));
    EXPECT_EQ(manager_->mobileDeviceName("iPhone")->marketingName, "Phone");
    EXPECT_EQ(lines_, (std::vector<std::pair<LogLevel, std::string>>{
                          {LogLevel::fault, "DeviceCharacteristics map version 7 is missing mobileDeviceNameByClass!"},
                          {LogLevel::error, "MobileDevice class \"Watch\" is not mapped in DeviceCharacteristics version 8"},
                      }));
    // Not memoised: every call consults the map.
    EXPECT_EQ(manager_->mobileDeviceNameLookups(), 3u);
}

TEST_F(DeviceKnowledgeManagerTest, HeadsetPropertiesAndEffectiveModelsAreCached) {
    const HeadsetProperties pods{.marketingName = "ZorPods Pro", .brand = "Dovez", .hasChargingCase = true,
                                 .productID = 0x2014, .chargingCaseProductID = 0x2024};
    manager_->setMap({.models = {{"Device1,8194", "ZorPods1,1"}, {"Other,1", "X"}}, .headsets = {{"ZorPods2,1", pods}}});
    EXPECT_EQ(manager_->headsetProperties(0x2014), pods);
    EXPECT_EQ(manager_->headsetProperties(1), std::nullopt);
    EXPECT_EQ(manager_->effectiveModel("Device1,8194"), "ZorPods1,1");
    EXPECT_EQ(manager_->effectiveModel("Device1,1"), "Device1,1");
    EXPECT_EQ(manager_->effectiveModel("Other,1"), "Other,1"); // only "Device1," models are looked up

    // Found answers outlive the map they came from; a miss is asked again.
    HeadsetProperties renamed = pods;
    renamed.productID = 1;
    manager_->setMap({.models = {{"Device1,8194", "Changed"}}, .headsets = {{"Other", renamed}}});
    EXPECT_EQ(manager_->headsetProperties(0x2014), pods);
    EXPECT_EQ(manager_->headsetProperties(1), renamed);
    EXPECT_EQ(manager_->effectiveModel("Device1,8194"), "ZorPods1,1");

    // The shared form hands out the cached record itself, not a copy.
    const auto shared = manager_->sharedHeadsetProperties(0x2014);
    ASSERT_TRUE(shared);
    EXPECT_EQ(*shared, pods);
    EXPECT_EQ(manager_->sharedHeadsetProperties(0x2014), shared);
    EXPECT_EQ(manager_->sharedHeadsetProperties(2), nullptr);
}
