// The device knowledge manager: its lookups and their cache over a map in
// memory, battery-alert capabilities, icon parts and symbol selection, the
// built-in map, and lookups while new maps are published.

#include "FakeDeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/RemoteAssets/tests/RemoteAssetFixture.hpp"

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Host/HostDeviceSFSymbol.hpp"
#include "WexFoundation/Knowledge/DeviceCharacteristicsDescriptor.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Knowledge/SymbolVariants.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexFoundation/RemoteAssets/RemoteAssetProvider.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/http/Session.hpp"
#include "testing/Inbox.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using WexBase::PropertyListFormat;

using namespace WexFoundation;
using LodoFoundation::SoftwareVersion;
using KnowledgeLevel = platform::log::Level;

namespace {

// Fields other than these two keep their defaults, so a test that needs a charging case or symbols
// must set them. Without a productID the record can be found only through its key in the map or an
// alias.
HeadsetProperties knowledgeHeadset(std::string name, std::optional<std::int64_t> productID = std::nullopt) {
    HeadsetProperties properties{.marketingName = std::move(name)};
    properties.productID = productID;
    return properties;
}

// A fresh manager installed as the shared one for one test, with its log
// lines (debug lines left out) recorded.
class KnowledgeManagerTest : public ::testing::Test {
protected:
    // A test may call this several times. Each call starts with a new manager, and so with an
    // empty cache, and with no recorded lines, which lets a test count the lines of its last map
    // alone. To keep the cache and change only the map, call setMap() on manager_ instead.
    void install(DeviceCharacteristicsMap map) {
        {
            std::lock_guard lock(linesMutex_);
            lines_.clear();
        }
        // The callback captures the fixture and writes to its lines under the mutex, so the
        // manager must not log once the fixture is gone.
        manager_ = std::make_shared<InMemoryDeviceKnowledgeManager>(
            std::move(map), [this](KnowledgeLevel level, const std::string& line) {
                std::lock_guard lock(linesMutex_);
                if (level != KnowledgeLevel::debug) lines_.emplace_back(line);
            });
        scope_.reset(); // put the previous manager back before the next override remembers it
        scope_.emplace(DeviceKnowledgeManager::sharedInstance().install(manager_));
    }
    // The previous shared manager is put back while the fixture's members still exist.
    void TearDown() override { scope_.reset(); }

    // The lines are copied under the lock, so the caller can read them while the manager goes on
    // logging.
    std::vector<std::string> lines() {
        std::lock_guard lock(linesMutex_);
        return lines_;
    }

    std::shared_ptr<InMemoryDeviceKnowledgeManager> manager_;
    // An in-memory registry that holds the custom symbols for the symbol test. It is handed to no
    // manager; the test looks the symbols up here and passes them on.
    const std::shared_ptr<FakeDeviceDescriptionsStorageManager> registry_ =
        std::make_shared<FakeDeviceDescriptionsStorageManager>();

private:
    std::mutex linesMutex_;
    std::vector<std::string> lines_;
    // Declared last, this is destroyed first, so the override ends before the lines and the mutex
    // that the manager's callback uses.
    std::optional<WexBase::SharedInstance<DeviceKnowledgeManager>::ScopedOverride> scope_;
};

} // namespace

TEST_F(KnowledgeManagerTest, HeadsetLookupsByProductIDTheirOrderAndCache) {
    // The records overlap on purpose. ID 60 is claimed by two of them, and 20 is both a right
    // bud's ID and part of a key whose own productID is 99. The alias for "Pods1" is there to be
    // ignored.
    install({.models = {{"Device1,50", "Pods5"}, {"Pods1", "NotAnAlias"}},
             .headsets = {
                 {"A1", knowledgeHeadset("first of two", 60)},
                 {"A2", knowledgeHeadset("second of two", 60)},
                 {"B", [] {
                      auto bud = knowledgeHeadset("right bud", 7);
                      bud.rightBudProductID = 20;
                      return bud;
                  }()},
                 {"Device1,20", knowledgeHeadset("listed under 20", 99)},
                 {"Device1,40", knowledgeHeadset("listed under 40")},
                 {"Pods5", knowledgeHeadset("alias only")},
             }});
    const struct {
        std::int64_t productID;
        std::optional<std::string> name;
    } cases[] = {
        {60, "first of two"},    // records examined in key order
        {20, "right bud"},       // the right bud's ID wins over the "Device1," key
        {99, "listed under 20"}, // productID
        {40, "listed under 40"}, // the "Device1," key
        {50, "alias only"},      // through the alias table
        {70, std::nullopt},
    };
    for (const auto& c : cases) {
        // These lookups also fill the cache that the second half of the test relies on, so they
        // have to run before setMap().
        const auto found = manager_->headsetProperties(c.productID);
        EXPECT_EQ(found ? std::optional(found->marketingName) : std::nullopt, c.name) << c.productID;
    }
    EXPECT_EQ(manager_->effectiveModel("Pods1"), "Pods1"); // only "Device1," models are aliased
    EXPECT_EQ(manager_->effectiveModel("Device1,1"), "Device1,1");
    // A lookup by model follows the alias too: "Device1,50" becomes "Pods5", and that key holds
    // the record.
    EXPECT_EQ(manager_->headsetProperties("Device1,50")->marketingName, "alias only");

    // A new map: cached answers stay, the alias answer is not cached (but its alias is).
    manager_->setMap({.models = {{"Device1,50", "Other"}},
                      .headsets = {{"Device1,20", knowledgeHeadset("new 20", 20)},
                                   {"Device1,40", knowledgeHeadset("new 40", 40)},
                                   {"Pods5", knowledgeHeadset("new alias record")},
                                   {"Z", knowledgeHeadset("new 70", 70)}}});
    // The new map has its own record with product ID 20, named "new 20". Getting the old name
    // shows that the cache is asked before the map.
    EXPECT_EQ(manager_->headsetProperties(20)->marketingName, "right bud");
    EXPECT_EQ(manager_->headsetProperties(40)->marketingName, "listed under 40");
    EXPECT_EQ(manager_->headsetProperties(50)->marketingName, "new alias record");
    EXPECT_EQ(manager_->headsetProperties(70)->marketingName, "new 70"); // a miss is asked again
    // The map itself is replaced whole even though some answers still come from the old one.
    EXPECT_EQ(manager_->characteristicsMap().headsets.size(), 4u);
}

TEST_F(KnowledgeManagerTest, ChargingCasesAccessoriesAndTVs) {
    auto pods = knowledgeHeadset("pods", 8206);
    pods.chargingCaseProductID = 8212;
    // The links between cases and headsets are uneven: 8206 names its case 8212, while case 9000
    // names headset 8194 and that headset names no case.
    install({.chargingCases = {{"8212", {8212, 8206, "Case", true}}, {"9000", {9000, 8194, "Lonely case", false}}},
             .headsets = {{"Device1,8206", pods}, {"Device1,8194", knowledgeHeadset("no case named", 8194)}},
             .dovezTVModels = {"DovezTV14,1"}});
    EXPECT_EQ(manager_->chargingCaseProperties(8212)->marketingName, "Case");
    // The lookup runs from the headset to its chargingCaseProductID and then to the case filed
    // under that number as text: 8206, 8212, "8212".
    EXPECT_EQ(manager_->chargingCasePropertiesForHeadset(8206)->productID, 8212);
    // The case's own headsetProductID is not searched.
    EXPECT_EQ(manager_->chargingCasePropertiesForHeadset(8194), std::nullopt);
    // A missing table counts as a miss and not as an error. The miss is not remembered, since the
    // same model is found once a map with the table is set.
    EXPECT_EQ(manager_->accessoryDeviceInfo("Keyboard1,1"), std::nullopt); // no accessories table
    EXPECT_TRUE(manager_->isDovezTVModel("DovezTV14,1"));
    // The model has to equal a listed one in full; its beginning is not enough.
    EXPECT_FALSE(manager_->isDovezTVModel("DovezTV14"));

    manager_->setMap({.accessories = std::map<std::string, AccessoryDeviceInfo>{{"Keyboard1,1", {.asset = "art"}}}});
    EXPECT_EQ(manager_->accessoryDeviceInfo("Keyboard1,1")->asset, "art");
    // An empty map makes the difference visible: what is still answered now can only come from the
    // cache.
    manager_->setMap({});
    EXPECT_EQ(manager_->accessoryDeviceInfo("Keyboard1,1")->asset, "art"); // cached
    EXPECT_FALSE(manager_->isDovezTVModel("DovezTV14,1"));                   // not cached

    // The name may stand anywhere in the model and its case matters: "xMacProx" counts and
    // "imac21,1" does not. "MacBookPro18,1" stays out because "Book" separates "Mac" from "Pro".
    for (const auto& [model, batteryless] : std::vector<std::pair<const char*, bool>>{
             {"iMac21,1", true}, {"Macmini9,1", true}, {"MacPro7,1", true}, {"xMacProx", true},
             {"imac21,1", false}, {"MacBookPro18,1", false}, {"", false}}) {
        EXPECT_EQ(DeviceKnowledgeManager::isBatterylessMacModel(model), batteryless) << model;
    }
}

TEST_F(KnowledgeManagerTest, ModelEntriesWinForMobilesWhileMacsTakeTheFirstMatch) {
    // Both tables list the prefix entry first, so order alone would choose it. The mobile lookup
    // passes over it for a matching model entry, while the Mac lookup stops there.
    install({.mobileDeviceIdV2 = {{MapType::prefix, "D2", "ByPrefix"},
                                  {MapType::model, "X1", "Other"},
                                  {MapType::model, "D22,D221", "ByModel"}},
             .macDeviceIdV2 = std::vector<MacDeviceIDMap>{{MapType::prefix, "Mac", "ByPrefix"},
                                                          {MapType::model, "X1", "Other"},
                                                          {MapType::model, "MacBookAir10,1", "ByModel"}}});
    // "D22AP" also begins with "D2", yet the entry that lists D22 answers. One model entry can
    // name several models separated by commas, and the AP ending does not get in the way.
    EXPECT_EQ(manager_->mobileDeviceIndustrialDesign("D22AP"), "ByModel");
    // No model entry lists D27, so the prefix "D2" is used as the second choice.
    EXPECT_EQ(manager_->mobileDeviceIndustrialDesign("D27AP"), "ByPrefix");
    EXPECT_EQ(manager_->mobileDeviceIndustrialDesign("Q1"), std::nullopt);
    EXPECT_EQ(manager_->macDeviceIndustrialDesign("MacBookAir10,1"), "ByPrefix");
    EXPECT_EQ(manager_->macDeviceIndustrialDesign("X1"), "Other");
    EXPECT_EQ(manager_->macDeviceIndustrialDesign(""), std::nullopt); // an empty model matches no model entry
    EXPECT_EQ(manager_->macDeviceIndustrialDesign("MacAP"), "ByPrefix"); // no normalisation for Macs

    // Found designs are cached under the model as asked; misses are not.
    manager_->setMap({.mobileDeviceIdV2 = {{MapType::model, "Q1", "Late"}}});
    // The earlier question was "D22AP", so only that spelling is cached. "D22" goes to the new
    // map, which knows only Q1, and misses although both spell the same device.
    EXPECT_EQ(manager_->mobileDeviceIndustrialDesign("D22AP"), "ByModel");
    EXPECT_EQ(manager_->mobileDeviceIndustrialDesign("D22"), std::nullopt);
    EXPECT_EQ(manager_->mobileDeviceIndustrialDesign("Q1"), "Late");
    EXPECT_EQ(manager_->macDeviceIndustrialDesign("X1"), "Other");
    EXPECT_EQ(manager_->macDeviceIndustrialDesign("X2"), std::nullopt); // no Mac table now
}

TEST_F(KnowledgeManagerTest, BatteryAlertCandidatesInOrder) {
    const BatteryAlertCapability capability{BatteryAlertCapability::Alert{0.3}};
    // Each row installs a single key and asks one question, which shows whether that key is among
    // the candidates. Product keys come first, then the model, then "?", each with the part before
    // the one without it. partStrict rules out the bare "headset-?", but not "headset-M" or
    // "headset-Device1,8206".
    const struct {
        const char* key;
        DeviceKind kind;
        std::optional<std::string> model;
        std::optional<std::int64_t> productID;
        std::optional<Battery::Position> part;
        bool partStrict;
        bool found;
    } cases[] = {
        {"headset-Device1,8206-case", DeviceKind::headset, "M", 8206, Battery::Position::chargingCase, true, true},
        {"headset-Device1,8206", DeviceKind::headset, "M", 8206, Battery::Position::chargingCase, true, true},
        {"headset-M-leftBud", DeviceKind::headset, "M", 8206, Battery::Position::leftBud, true, true},
        {"headset-M", DeviceKind::headset, "M", 8206, Battery::Position::chargingCase, true, true},
        {"headset-?-rightBud", DeviceKind::headset, "M", 8206, Battery::Position::rightBud, true, true},
        {"headset-?", DeviceKind::headset, "M", 8206, Battery::Position::chargingCase, false, true},
        {"headset-?", DeviceKind::headset, "M", 8206, Battery::Position::chargingCase, true, false},
        {"headset-M-main", DeviceKind::headset, "M", 8206, Battery::Position::leftBud, false, false},
        {"mac-?", DeviceKind::host, std::nullopt, std::nullopt, std::nullopt, false, true},
        {"mac", DeviceKind::mac, std::nullopt, std::nullopt, std::nullopt, false, true},
        {"mobile-?-main", DeviceKind::mobile, std::nullopt, std::nullopt, Battery::Position::main, true, true},
        {"accessory-Device1,1", DeviceKind::accessory, std::nullopt, 1, Battery::Position::main, true, true},
    };
    for (const auto& c : cases) {
        // A new manager for each row leaves just one key to find, so no earlier row can supply the
        // answer.
        install({.batteryAlertCapabilities = std::map<std::string, BatteryAlertCapability>{{c.key, capability}}});
        const auto answer = manager_->batteryAlertCapability(c.kind, c.model, c.productID, c.part, c.partStrict);
        EXPECT_EQ(answer.has_value(), c.found) << c.key << " strict " << c.partStrict;
        // The answer carries the key that matched along with the capability, so a caller can tell
        // which candidate was used. Rows that expect a miss have nothing to compare.
        if (answer) EXPECT_EQ(*answer, std::pair(std::string(c.key), capability));
    }
    // The first candidate present wins.
    install({.batteryAlertCapabilities = std::map<std::string, BatteryAlertCapability>{
                 {"headset-?", {}}, {"headset-M", capability}, {"headset-Device1,8206", {}}}});
    // Without a product ID no "Device1," candidate is formed, so the model key wins here even
    // though "headset-Device1,8206" is in the table.
    EXPECT_EQ(manager_->batteryAlertCapability(DeviceKind::headset, "M", std::nullopt, Battery::Position::leftBud, false)
                  ->first,
              "headset-M");
    EXPECT_EQ(manager_->batteryAlertCapability(DeviceKind::headset, "M", 8206, std::nullopt, false)->first,
              "headset-Device1,8206");
    EXPECT_EQ(manager_->batteryAlertCapability(DeviceKind::mobile, std::nullopt, std::nullopt,
                                               Battery::Position::chargingCase, true),
              std::nullopt);
    // The line shows a missing model as "?" and the part in its key spelling, "case". Reading the
    // last line is enough, because this lookup was the latest to miss.
    EXPECT_EQ(lines().back(), "Couldn't find battery alert capabilities for mobile - ? - case");
}

TEST_F(KnowledgeManagerTest, BatteryAlertCapableAsksBudsThenMainThenTheCase) {
    // The two values fill opposite halves: low has just a low-battery alert and charged has just a
    // charged alert. A mix-up of buds and case would therefore show in the comparison.
    const BatteryAlertCapability low{BatteryAlertCapability::Alert{0.2}};
    const BatteryAlertCapability charged{std::nullopt, BatteryAlertCapability::Alert{1.0}};
    const DeviceDescription description{.id = "d", .kind = DeviceKind::headset, .model = "Device1,8206", .pid = 8206};
    EXPECT_EQ(description.productId(), 8206);

    // The left bud has no entry, so the search moves on to the right bud and takes low from there.
    // The case is asked separately and gives charged.
    install({.batteryAlertCapabilities = std::map<std::string, BatteryAlertCapability>{
                 {"headset-Device1,8206-rightBud", low}, {"headset-Device1,8206-case", charged}}});
    EXPECT_EQ(description.batteryAlertCapable().batteryAlertCapabilities(*manager_), (BatteryAlertCapabilities{low, charged}));
    EXPECT_TRUE(description.batteryAlertCapable().supportsBatteryAlerts(*manager_));

    // An entry for the case alone leaves the buds and the main part without a capability, but it
    // is enough for the device to support alerts.
    install({.batteryAlertCapabilities = std::map<std::string, BatteryAlertCapability>{{"headset-?-case", charged}}});
    EXPECT_EQ(description.batteryAlertCapable().batteryAlertCapabilityForBudsOrMain(*manager_), std::nullopt);
    EXPECT_TRUE(description.batteryAlertCapable().supportsBatteryAlerts(*manager_));

    // Nothing in this table fits a headset, so each part is asked and missed. The count of four
    // depends on install() having cleared the lines of the previous maps.
    install({.batteryAlertCapabilities = std::map<std::string, BatteryAlertCapability>{{"mobile-?", low}}});
    EXPECT_FALSE(description.batteryAlertCapable().supportsBatteryAlerts(*manager_));
    EXPECT_EQ(lines().size(), 4u); // left bud, right bud, main, case: one line each
}

TEST_F(KnowledgeManagerTest, IconPickerPartsFollowTheSixSteps) {
    HeadsetProperties withCase = knowledgeHeadset("pods", 8206);
    withCase.hasChargingCase = true;
    // The two headsets differ in hasChargingCase, which knowledgeHeadset() leaves at its default
    // for "max".
    install({.headsets = {{"Device1,8206", withCase}, {"Device1,8202", knowledgeHeadset("max", 8202)}}});
    const std::set<DeviceIconPart> all{DeviceIconPart::main, DeviceIconPart::leftBud, DeviceIconPart::rightBud,
                                       DeviceIconPart::chargingCase};
    const std::set<DeviceIconPart> mainOnly{DeviceIconPart::main};
    // The first two rows meet each condition, and the later ones break one at a time. The vendor
    // needs both the right number and the right source: 0x004C passes for Bluetooth and fails for
    // USB, and having no vendor is accepted.
    const struct {
        const char* what;
        DeviceKind kind;
        std::optional<DeviceVendor> vendor;
        const char* model;
        std::optional<std::int64_t> pid;
        std::set<DeviceIconPart> parts;
    } cases[] = {
        {"a headset with a case", DeviceKind::headset, std::nullopt, "Device1,8206", 8206, all},
        {"Dovez's Bluetooth vendor", DeviceKind::headset, DeviceVendor{0x004C, "", "", VendorType::Bluetooth},
         "Device1,8206", 8206, all},
        {"a headset without a case", DeviceKind::headset, std::nullopt, "Device1,8202", 8202, mainOnly},
        {"a mobile device", DeviceKind::mobile, std::nullopt, "Device1,8206", 8206, mainOnly},
        {"this Mac", DeviceKind::host, std::nullopt, "Device1,8206", 8206, mainOnly},
        {"Bluetooth 0x05AC", DeviceKind::headset, DeviceVendor{0x05AC, "", "", VendorType::Bluetooth}, "Device1,8206",
         8206, mainOnly},
        {"USB 0x004C", DeviceKind::headset, DeviceVendor{0x004C, "", "", VendorType::USB}, "Device1,8206", 8206,
         mainOnly},
        {"a third-party model", DeviceKind::headset, std::nullopt, "Vendor76-Device1,8206", 8206, mainOnly},
        {"no product ID", DeviceKind::headset, std::nullopt, "Device1,8206", std::nullopt, mainOnly},
        {"an unknown product", DeviceKind::headset, std::nullopt, "Device1,8206", 1, mainOnly},
    };
    for (const auto& c : cases) {
        Device device{.kind = c.kind, .productId = c.pid, .model = c.model};
        device.classicVendor = c.vendor;
        // The same facts are given once as a sighting and once as a stored record. Both routes
        // have to reach the same parts, so a rule changed for one must hold for the other.
        const DeviceDescription description{.kind = c.kind, .model = c.model, .pid = c.pid, .vendor = c.vendor};
        EXPECT_EQ(manager_->iconPickerParts(device), c.parts) << c.what;
        EXPECT_EQ(description.iconPickerParts(*manager_), c.parts) << c.what;
    }
}

TEST_F(KnowledgeManagerTest, SymbolSelectionTakesCustomThenThisMacThenTheCatalogue) {
    // One major version above the running system keeps these symbols unavailable on whatever
    // system the test runs.
    const auto above = [] {
        auto version = SoftwareVersion::currentOS();
        ++version.major;
        return version;
    }();
    HeadsetProperties pods = knowledgeHeadset("pods", 8206);
    // No right symbol is listed, so the table below can show that a missing bud symbol gives no
    // name and does not fall back to "pods".
    pods.sfSymbols = HeadsetSFSymbols{.main = "pods", .left = "pods.left"};
    HeadsetProperties newer = knowledgeHeadset("newer", 8207);
    newer.sfSymbols = HeadsetSFSymbols{.main = "newer", .minSystemVersion = above};
    // The entries cover each way to miss: "newer" needs a later system, "Undrawn" is a design
    // without a symbol, "macbook" is gated but has a fallback, and Mouse1,1 has no symbol of its
    // own.
    install({.headsets = {{"Device1,8206", pods}, {"Device1,8207", newer}},
             .mobileDeviceIdV2 = {{MapType::model, "D22", "D22ish"}, {MapType::model, "N1", "Undrawn"}},
             .mobileDeviceSFSymbols = {{"D22ish", {"iphone.gen2"}}, {"class_iPad", {"ipad"}}},
             .macSFSymbols = {{"Air", {"macbook", above, "laptopcomputer"}}},
             .macDeviceIdV2 = std::vector<MacDeviceIDMap>{{MapType::prefix, "MacBookAir", "Air"}},
             .accessories = std::map<std::string, AccessoryDeviceInfo>{
                 {"Keyboard1,1", {.asset = "k", .sfSymbol = DeviceSFSymbol{"keyboard"}}}, {"Mouse1,1", {.asset = "m"}}}});

    DeviceCustomSFSymbolConfiguration custom;
    custom.set(DeviceIconPart::main, DeviceCustomSFSymbol{"star"});
    // A gated custom symbol counts as absent, so the left bud gets "pods.left" from the map and
    // not the custom "star" of the main part.
    custom.set(DeviceIconPart::leftBud, DeviceCustomSFSymbol{"star.left", above}); // not on this system
    registry_->customSymbols["pods-id"] = custom;

    using Position = Battery::Position;
    // Selectors made here carry the device ID that has custom symbols. The rows that call make()
    // directly pass "x", which has none, and so test the map alone.
    const auto selector = [manager = manager_](DeviceKind kind, std::optional<std::int64_t> pid, std::string model,
                             std::optional<MobileDeviceClass> mobileClass = std::nullopt) {
        return DeviceSFSymbolSelector::make(*manager, kind, pid, model, mobileClass, "pods-id");
    };
    // The symbol of the running Mac differs from machine to machine, so it is read at run time.
    // Where there is none, the host is expected to get the same fallback as any other
    // MacBookAir10,1.
    const auto thisMac = HostDeviceSFSymbol::shared().systemImageName();
    const struct {
        const char* what;
        std::optional<DeviceSFSymbolSelector> selector;
        Position position;
        std::optional<std::string> name;
    } cases[] = {
        {"custom main", selector(DeviceKind::headset, 8206, ""), Position::main, "star"},
        {"custom left gated: catalogue", selector(DeviceKind::headset, 8206, ""), Position::leftBud, "pods.left"},
        {"no custom right, none listed", selector(DeviceKind::headset, 8206, ""), Position::rightBud, std::nullopt},
        {"no selector", std::nullopt, Position::main, std::nullopt},
        {"gated headset symbols", DeviceSFSymbolSelector::make(*manager_, DeviceKind::headset, 8207, "", {}, "x"), Position::main,
         std::nullopt},
        {"headset without product", DeviceSFSymbolSelector::make(*manager_, DeviceKind::headset, {}, "", {}, "x"), Position::main,
         std::nullopt},
        {"accessory", DeviceSFSymbolSelector::make(*manager_, DeviceKind::accessory, {}, "Keyboard1,1", {}, "x"), Position::leftBud,
         "keyboard"},
        {"accessory without symbol", DeviceSFSymbolSelector::make(*manager_, DeviceKind::accessory, {}, "Mouse1,1", {}, "x"),
         Position::main, std::nullopt},
        {"other Mac: fallback of a gated symbol", DeviceSFSymbolSelector::make(*manager_, DeviceKind::mac, {}, "MacBookAir10,1", {}, "x"),
         Position::main, "laptopcomputer"},
        {"this Mac", DeviceSFSymbolSelector::make(*manager_, DeviceKind::host, {}, "MacBookAir10,1", {}, "x"), Position::main,
         thisMac.value_or("laptopcomputer")},
        {"mobile design", DeviceSFSymbolSelector::make(*manager_, DeviceKind::mobile, {}, "D22AP", MobileDeviceClass("iPad"), "x"),
         Position::main, "iphone.gen2"},
        {"mobile class", DeviceSFSymbolSelector::make(*manager_, DeviceKind::mobile, {}, "J99", MobileDeviceClass("iPad"), "x"),
         Position::main, "ipad"},
        {"design without symbol: class",
         DeviceSFSymbolSelector::make(*manager_, DeviceKind::mobile, {}, "N1", MobileDeviceClass("iPad"), "x"), Position::main,
         "ipad"},
        {"mobile without class", DeviceSFSymbolSelector::make(*manager_, DeviceKind::mobile, {}, "J99", std::nullopt, "x"),
         Position::main, std::nullopt},
    };
    // The registry's custom symbols of the selector's device, as callers pass them.
    const auto customSymbols = [&](const std::optional<DeviceSFSymbolSelector>& selected) {
        // The device ID inside the selector links it to the custom symbols. With no selector an
        // empty optional is passed on, so the row without one takes the same path.
        return registry_->customSFSymbolConfiguration(selected ? std::optional<std::string>(selected->deviceId()) : std::nullopt);
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manager_->systemImageName(c.selector, c.position, customSymbols(c.selector)), c.name) << c.what;
    }

    // A selector for this Mac reports the kind mac but remains distinct from one for another Mac,
    // as the hashes below show. That difference is what lets the host use its own symbol.
    EXPECT_EQ(selector(DeviceKind::host, std::nullopt, "M")->kind(), DeviceKind::mac);
    // An accessory is selected by its model alone, so a product ID and a mobile class make no
    // difference to equality.
    EXPECT_EQ(selector(DeviceKind::accessory, std::nullopt, "M"), selector(DeviceKind::accessory, 1, "M", MobileDeviceClass("iPad")));
    EXPECT_NE(std::hash<DeviceSFSymbolSelector>{}(*selector(DeviceKind::host, std::nullopt, "M")),
              std::hash<DeviceSFSymbolSelector>{}(*selector(DeviceKind::mac, std::nullopt, "M")));
    EXPECT_EQ(wexSymbolVariant(SymbolVariants::deviceIcon()), WexSymbolVariant::fill);
    // A combination is not reduced to one of its parts: circle with fill gives none, although fill
    // is a variant by itself.
    EXPECT_EQ(wexSymbolVariant(SymbolVariants::circle() | SymbolVariants::fill()), WexSymbolVariant::none);
    EXPECT_EQ(wexSymbolVariant(SymbolVariants::slash()), WexSymbolVariant::slash);
}

TEST(DeviceKnowledgeBuiltInMap, LoadsThroughTheProviderAndFollowsItsUpdates) {
    RemoteAssetTesting::AssetHome home;
    WexTesting::LoopbackHttpServer server;
    // Nothing in this test moves the clock forward, so the fetch further down is the one the test
    // asks for itself.
    platform::dispatch::ManualClock clock;
    platform::http::Session assetSession;
    platform::http::Session plainSession;

    auto descriptor = deviceCharacteristicsDescriptor();
    EXPECT_EQ(descriptor.debugName, "DeviceCharacteristics");
    EXPECT_EQ(descriptor.filename, "DeviceCharacteristics.plist");
    EXPECT_TRUE(descriptor.remoteURL().ends_with("/DeviceCharacteristics.plist"));
    EXPECT_EQ(descriptor.builtinFallbackURL.filename(), "DeviceCharacteristics.plist");
    EXPECT_EQ(descriptor.updateInterval, 36000);
    EXPECT_EQ(descriptor.updateTolerance, 18000);
    // remoteURL is a function and not a string. Replacing it sends the fetch to the local server,
    // and the address is captured by value so that the function does not depend on the server
    // object.
    descriptor.remoteURL = [url = server.url("/v3/DeviceCharacteristics.plist")] { return url; };
    // The provider is given plain pointers to the clock, the sessions and the defaults. They are
    // declared before it and are therefore destroyed after it, an order that has to be kept.
    const auto provider = DeviceKnowledgeManager::Provider::make(
        descriptor, {.roles = {.wexloHelper = true}, .clock = &clock, .assetSession = &assetSession,
                     .plainSession = &plainSession, .signingKeys = Bundle::wexFoundation(), .defaults = &home.defaults()});
    const auto manager = DeviceKnowledgeManager::make(provider, [](auto, const auto&) {});

    // The built-in map answers the product table and the other tables.
    const auto builtIn = manager->map();
    EXPECT_EQ(builtIn->version, 1);
    EXPECT_EQ(builtIn->headsets.size(), 27u);
    // This lookup by product ID puts 8228 in the cache, which the checks after the update depend
    // on.
    EXPECT_TRUE(manager->headsetProperties(8228)->hasChargingCase);
    EXPECT_EQ(manager->headsetProperties(8228)->marketingName, "ZorPods Pro (2nd generation, USB-C)");
    EXPECT_FALSE(manager->headsetProperties(8202)->hasChargingCase);
    EXPECT_TRUE(manager->headsetProperties(8206)->supportsPento);
    EXPECT_EQ(manager->headsetProperties(8215)->brand, "Beats");
    EXPECT_EQ(manager->headsetProperties(8195)->brand, "Beats"); // Powerbeats
    EXPECT_EQ(manager->mobileDeviceName("Watch")->companionParentClasses, std::set<std::string>{"iPhone"});
    EXPECT_TRUE(manager->isDovezTVModel("DovezTV14,1"));
    const auto iPad = DeviceSFSymbolSelector::make(*manager, DeviceKind::mobile, {}, "J99", MobileDeviceClass("iPad"), "x");
    EXPECT_EQ(manager->systemImageName(iPad, Battery::Position::main, std::nullopt), "ipad");
    // The part is main but not strict, so the search may end at "mac-?", which names no part. A
    // host is looked up under "mac".
    const auto alert =
        manager->batteryAlertCapability(DeviceKind::host, std::nullopt, std::nullopt, Battery::Position::main, false);
    EXPECT_EQ(alert->first, "mac-?");
    EXPECT_EQ(alert->second.lowBattery->defaultValue.value(), 0.2);
    EXPECT_FALSE(alert->second.charged);

    // A newer map from the server is put in use whole; the answer cached for
    // 8228 stays, lookups not cached see the new map.
    auto newer = *builtIn;
    newer.version = 2;
    newer.headsets.at("Device1,8228").marketingName = "Renamed";
    newer.dovezTVModels.push_back("DovezTV15,1");
    const auto bytes = Coding::toPropertyList(newer, PropertyListFormat::binary);
    // The reply has to be in place before the fetch below asks for it. The body is the whole map
    // as a binary list and not just the changes.
    server.reply("/v3/DeviceCharacteristics.plist",
                 {.status = 200, .headers = {{"ETag", "\"2\""}}, .body = std::string(bytes.begin(), bytes.end())});
    WexTesting::Inbox<int> done;
    provider->fetchRemoteAsset([&done] { done.push(1); });
    // The fetch finishes on its own time, so the test waits for its completion call and stops here
    // if none comes.
    ASSERT_EQ(done.waitFor(1).size(), 1u);
    // Each empty block returns once the work queued before it on the main queue has run. The
    // second one also covers work that the first batch queued in turn, so the new map is in use
    // when it is checked.
    platform::dispatch::mainQueue().sync([] {});
    platform::dispatch::mainQueue().sync([] {});
    EXPECT_EQ(manager->map()->version, 2);
    EXPECT_TRUE(manager->isDovezTVModel("DovezTV15,1"));
    EXPECT_EQ(manager->headsetProperties(8228)->marketingName, "ZorPods Pro (2nd generation, USB-C)");
    EXPECT_EQ(manager->headsetProperties("Device1,8228")->marketingName, "Renamed"); // by model: not cached
}

TEST(DeviceKnowledgeConcurrency, LookupsWhileNewMapsArePublished) {
    auto manager = std::make_shared<InMemoryDeviceKnowledgeManager>(DeviceCharacteristicsMap{}, [](auto, const auto&) {});
    // Each map carries its version in three places: the number, the headset names and the TV
    // model. A reader can thus tell whether the parts it sees belong together. IDs 0 to 49 exist
    // in every version.
    const auto mapOfVersion = [](std::int64_t version) {
        DeviceCharacteristicsMap map{.version = version};
        for (std::int64_t id = 0; id < 50; ++id) {
            map.headsets.emplace("Device1," + std::to_string(id), knowledgeHeadset("v" + std::to_string(version), id));
        }
        map.dovezTVModels = {"TV" + std::to_string(version)};
        return map;
    };
    // A filled map has to be in place before the readers start, because they call front() on the
    // TV models and that needs at least one entry.
    manager->setMap(mapOfVersion(0));
    std::atomic<bool> stop{false};
    // The readers only count what goes wrong, and the main thread judges the total after joining
    // them.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            // A reader goes on until it is told to stop and has also done 200 rounds, so it does
            // real work even when the writer finishes first.
            for (int round = 0; !stop.load() || round < 200; ++round) {
                // 7 and 60 share no factor, so any 60 rounds in a row visit each ID from 0 to 59
                // once: thread 0 asks for 0, 7, 14 and reaches 3 in round 9. The ten IDs from 50
                // up are there to miss.
                const auto id = (round * 7 + t) % 60;
                const auto found = manager->headsetProperties(id);
                // Only presence is checked. The name may rightly come from an older version,
                // because answers found by product ID stay cached.
                if ((id < 50) != found.has_value()) ++wrong;
                // One map in use at a time: its TV model names its own version.
                const auto map = manager->map();
                // Both values are read from the one map fetched above. Asking the manager twice
                // could fall on either side of a publication and give a mismatch that means
                // nothing.
                if (map->dovezTVModels.front() != "TV" + std::to_string(map->version)) ++wrong;
            }
        });
    }
    for (std::int64_t version = 1; version <= 200; ++version) manager->setMap(mapOfVersion(version));
    // The flag is set only after the last map is out, so the readers overlap with the publishing,
    // and the joins ensure that the count is final before it is read.
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(manager->map()->version, 200);
}
