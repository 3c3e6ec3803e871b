// The device characteristics map and the catalogue records it holds: their
// keys, defaults and stored forms, absent tables kept apart from empty ones,
// and maps that must not decode at all.

#include "WexFoundation/Coding/tests/DecodingFailure.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Knowledge/DeviceCharacteristicsMap.hpp"
#include "WexFoundation/Symbols/SymbolsFiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using WexBase::PropertyListFormat;
using WexBase::ValuePropertyList;

using namespace WexFoundation;
using LodoFoundation::SoftwareVersion;

namespace {

Value characteristicsFixture(const std::string& name) {
    return ValuePropertyList::read(readFileWithLimit(std::string(WEXLO_TEST_FIXTURES) + "/" + name, 1 << 20));
}

DeviceCharacteristicsMap characteristicsFromValue(const Value& value) {
    return Coding::fromValue<DeviceCharacteristicsMap>(value);
}

bool characteristicsDecode(const Value& value) {
    try {
        (void)characteristicsFromValue(value);
        return true;
    } catch (const Coding::DecodingError&) {
        return false;
    }
}

SoftwareVersion characteristicsVersionAboveRunning() {
    auto version = SoftwareVersion::currentOS();
    ++version.major;
    return version;
}

} // namespace

TEST(DeviceCharacteristicsMap, RequiredKeysAloneDecodeWithTheirDefaults) {
    const auto map = characteristicsFromValue(characteristicsFixture("device-characteristics-required.plist"));
    EXPECT_EQ(map.version, 3);
    EXPECT_EQ(map.minAppVersion, SoftwareVersion{});
    EXPECT_EQ(map.minOSVersion, SoftwareVersion{});
    EXPECT_TRUE(map.macSFSymbols.empty());
    EXPECT_FALSE(map.batteryAlertCapabilities);
    EXPECT_FALSE(map.macDeviceIdV2);
    EXPECT_FALSE(map.accessories);
    EXPECT_FALSE(map.mobileDeviceClasses);

    // Written back: the versions and the Mac symbols always, absent tables never.
    const Value written = Coding::toValue(map);
    EXPECT_EQ(written.dictionaryValue()->keys(),
              (std::vector<std::string>{"version", "minAppVersion", "minOSVersion", "models", "chargingCases", "headsets",
                                        "mobileDeviceIdV2", "mobileDeviceSFSymbols", "macSFSymbols", "dovezTVModels"}));
    EXPECT_EQ(*written["minOSVersion"].stringValue(), "0.0.0");
}

TEST(DeviceCharacteristicsMap, EveryRequiredKeyIsNeeded) {
    const Value required = characteristicsFixture("device-characteristics-required.plist");
    ASSERT_TRUE(characteristicsDecode(required));
    for (const auto& key : required.dictionaryValue()->keys()) {
        Value without = required;
        without.dictionaryValue()->remove(key);
        EXPECT_FALSE(characteristicsDecode(without)) << key;
    }
}

TEST(DeviceCharacteristicsMap, EmptyTablesAreKeptApartFromAbsentOnes) {
    Value value = characteristicsFixture("device-characteristics-required.plist");
    for (const char* key : {"batteryAlertCapabilities", "macDeviceIdV2", "accessories", "mobileDeviceClasses"}) {
        value.dictionaryValue()->set(key, std::string_view(key) == "macDeviceIdV2" ? Value(Value::Array{})
                                                                                   : Value(Value::Dictionary{}));
    }
    const auto map = characteristicsFromValue(value);
    EXPECT_EQ(map.batteryAlertCapabilities, (std::map<std::string, BatteryAlertCapability>{}));
    EXPECT_EQ(map.macDeviceIdV2, std::vector<MacDeviceIDMap>{});
    EXPECT_EQ(map.accessories, (std::map<std::string, AccessoryDeviceInfo>{}));
    EXPECT_EQ(map.mobileDeviceClasses, (std::map<std::string, MobileDeviceClassInfo>{}));
    EXPECT_NE(map, characteristicsFromValue(characteristicsFixture("device-characteristics-required.plist")));
    EXPECT_EQ(Coding::toValue(map).dictionaryValue()->size(), 14u);
}

TEST(DeviceCharacteristicsMap, FullMapReadsAndSurvivesARoundTrip) {
    const auto map = characteristicsFromValue(characteristicsFixture("device-characteristics-full.plist"));
    EXPECT_EQ(map.version, 12);
    EXPECT_EQ(map.minAppVersion, (SoftwareVersion{2, 1, 0}));
    const auto& pods = map.headsets.at("ZorPods1,1");
    EXPECT_EQ(pods.listeningModes, (std::vector<ListeningMode>{ListeningMode::normal, ListeningMode::transparency}));
    EXPECT_EQ(pods.sfSymbols->left, "airpod.left");
    const auto& pro = map.headsets.at("Device1,8206");
    EXPECT_EQ(pro.brand, "Dovez");
    EXPECT_EQ(pro.colorCodeSize, 8);
    EXPECT_EQ(map.chargingCases.at("8212").headsetProductID, 8206);
    EXPECT_EQ(map.accessories->at("Keyboard1,1").category, ClassicAccessoryCategory::keyboard);
    EXPECT_EQ(map.mobileDeviceClasses->at("Watch").companionParentClasses, std::set<std::string>{"iPhone"});
    EXPECT_EQ(map.mobileDeviceSFSymbols.at("class_iPad").fallbackName, "ipad.old");
    EXPECT_EQ(map.macDeviceIdV2->front().type, MapType::prefix);

    for (const auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
        const auto back = DeviceCharacteristicsMap::fromPropertyList(Coding::toPropertyList(map, format));
        EXPECT_EQ(back, map);
        EXPECT_EQ(std::hash<DeviceCharacteristicsMap>{}(back), std::hash<DeviceCharacteristicsMap>{}(map));
    }
}

TEST(DeviceCharacteristicsMap, AnyMalformedPartFailsTheWholeMap) {
    const Value full = characteristicsFixture("device-characteristics-full.plist");
    ASSERT_TRUE(characteristicsDecode(full));
    const struct {
        const char* what;
        std::function<void(Value::Dictionary&)> change;
    } cases[] = {
        {"MapType with a capital letter",
         [](Value::Dictionary& root) {
             (*root.find("mobileDeviceIdV2")->arrayValue())[1].dictionaryValue()->set("type", "Prefix");
         }},
        {"a version text that does not parse", [](Value::Dictionary& root) { root.set("minOSVersion", "fourteen"); }},
        {"a headset without marketingName",
         [](Value::Dictionary& root) {
             root.find("headsets")->dictionaryValue()->find("ZorPods1,1")->dictionaryValue()->remove("marketingName");
         }},
        {"brand as a number",
         [](Value::Dictionary& root) {
             root.find("headsets")->dictionaryValue()->find("Device1,8206")->dictionaryValue()->set("brand", 7);
         }},
        {"a listening mode outside 0 to 3",
         [](Value::Dictionary& root) {
             root.find("headsets")->dictionaryValue()->find("ZorPods1,1")->dictionaryValue()->set(
                 "listeningModes", Value::Array{Value(4)});
         }},
        {"an alert level that is not a finite number",
         [](Value::Dictionary& root) {
             root.find("batteryAlertCapabilities")->dictionaryValue()->set(
                 "mac-?", Value::Dictionary{{"lowBattery", Value::Dictionary{{"defaultValue", std::nan("")}}}});
         }},
        {"an accessory without asset",
         [](Value::Dictionary& root) {
             root.find("accessories")->dictionaryValue()->find("Keyboard1,1")->dictionaryValue()->remove("asset");
         }},
        {"a class without defaultAsset",
         [](Value::Dictionary& root) {
             root.find("mobileDeviceClasses")->dictionaryValue()->find("Watch")->dictionaryValue()->remove("defaultAsset");
         }},
        {"a keyed symbol without name",
         [](Value::Dictionary& root) {
             root.find("mobileDeviceSFSymbols")->dictionaryValue()->find("class_iPad")->dictionaryValue()->remove("name");
         }},
        {"a case entry missing hasUWB",
         [](Value::Dictionary& root) {
             root.find("chargingCases")->dictionaryValue()->find("8212")->dictionaryValue()->remove("hasUWB");
         }},
    };
    for (const auto& c : cases) {
        Value changed = full;
        c.change(*changed.dictionaryValue());
        EXPECT_FALSE(characteristicsDecode(changed)) << c.what;
    }
}

TEST(HeadsetProperties, DefaultsFillMissingKeysAndAreAlwaysWritten) {
    const auto decoded = Coding::fromJSON<HeadsetProperties>(R"({"marketingName":"Pods"})");
    EXPECT_EQ(decoded, (HeadsetProperties{.marketingName = "Pods"}));
    EXPECT_EQ(decoded.brand, "Dovez");
    EXPECT_EQ(decoded.colorCodeSize, 8);
    EXPECT_EQ(HeadsetProperties::fallback().colorCodeSize, 4);
    EXPECT_EQ(HeadsetProperties::fallback().marketingName, "Unknown");

    const Value written = Coding::toValue(decoded);
    EXPECT_EQ(written.dictionaryValue()->keys(),
              (std::vector<std::string>{"marketingName", "brand", "hasChargingCase", "listeningModes",
                                        "hasVolumeControls", "volumeControlsUseClickHold", "hasH1", "hasSmartCase",
                                        "colorCodeOverrides", "colorCodeSize", "isZorPods", "supportsPento",
                                        "supportsCallAutoAnswer", "hasMagneticEarbuds", "isSpecialBeatsDevice"}));
    EXPECT_EQ(Coding::fromJSON<HeadsetProperties>(R"({"marketingName":"Pods","brand":null})").brand, "Dovez");
    EXPECT_TRUE(decodingFailure<HeadsetProperties>(R"({"marketingName":"Pods","brand":1})"));
    EXPECT_TRUE(decodingFailure<HeadsetProperties>(R"({"marketingName":"Pods","hasH1":"yes"})"));
    EXPECT_TRUE(decodingFailure<HeadsetProperties>(R"({"brand":"Dovez"})"));
}

TEST(HeadsetProperties, ColourCodeRuleTakesMaskThenOverridesThenSize) {
    const struct {
        std::optional<std::int64_t> mask;
        std::map<std::string, std::int64_t> overrides;
        std::int64_t size;
        std::int64_t expected;
    } cases[] = {
        {std::nullopt, {}, 4, 4},           // high nibble of 0x4A
        {0x0F, {{"74", 3}}, 4, 10},         // the mask wins
        {std::nullopt, {{"74", 3}}, 4, 3},  // the override of decimal 74
        {std::nullopt, {{"17", 3}}, 4, 4},  // no override for 74: the size rule
        {std::nullopt, {{"17", 3}}, 8, 74}, // the whole byte
    };
    for (const auto& c : cases) {
        HeadsetProperties properties{.marketingName = "Pods"};
        properties.colorCodeMask = c.mask;
        properties.colorCodeOverrides = c.overrides;
        properties.colorCodeSize = c.size;
        EXPECT_EQ(properties.colorCode(0x4A), c.expected) << c.size;
    }
}

TEST(HeadsetProperties, SymbolsFollowTheirVersionGate) {
    HeadsetProperties properties{.marketingName = "Pods", .hasChargingCase = true};
    EXPECT_EQ(properties.systemImageName(Battery::Position::main), std::nullopt);
    properties.sfSymbols = HeadsetSFSymbols{.main = "pods"};
    EXPECT_EQ(properties.systemImageName(Battery::Position::main), "pods");
    EXPECT_EQ(properties.systemImageName(Battery::Position::chargingCase), std::nullopt);
    properties.sfSymbols->chargingCase = "pods.case";
    properties.sfSymbols->minSystemVersion = SoftwareVersion::currentOS();
    EXPECT_EQ(properties.systemImageName(Battery::Position::chargingCase), "pods.case");
    properties.sfSymbols->minSystemVersion = characteristicsVersionAboveRunning();
    EXPECT_EQ(properties.systemImageName(Battery::Position::main), std::nullopt);

    EXPECT_EQ(properties.iconPickerParts(), (std::set<DeviceIconPart>{DeviceIconPart::main, DeviceIconPart::leftBud,
                                                                      DeviceIconPart::rightBud, DeviceIconPart::chargingCase}));
    properties.hasChargingCase = false;
    EXPECT_EQ(properties.iconPickerParts(), std::set<DeviceIconPart>{DeviceIconPart::main});

    EXPECT_EQ(Coding::toJSON(HeadsetSFSymbols{.main = "a", .chargingCase = "c"}), R"({"main":"a","case":"c"})");
    EXPECT_TRUE(decodingFailure<HeadsetSFSymbols>(R"({"left":"l"})"));
}

TEST(DeviceSFSymbol, BareAndKeyedForms) {
    EXPECT_EQ(Coding::fromJSON<DeviceSFSymbol>(R"("keyboard")"), DeviceSFSymbol{"keyboard"});
    EXPECT_EQ(Coding::toJSON(DeviceSFSymbol{"keyboard"}), R"("keyboard")");
    // Without a minimum the fallback is not written, so it is lost.
    EXPECT_EQ(Coding::toJSON(DeviceSFSymbol{"keyboard", std::nullopt, "old"}), R"("keyboard")");
    const DeviceSFSymbol gated{"new", SoftwareVersion{99, 0, 0}, "x"};
    EXPECT_EQ(Coding::toJSON(gated), R"({"name":"new","minSystemVersion":"99.0.0","fallbackName":"x"})");
    EXPECT_EQ(Coding::fromJSON<DeviceSFSymbol>(Coding::toJSON(gated)), gated);
    EXPECT_TRUE(decodingFailure<DeviceSFSymbol>(R"({"fallbackName":"x"})")); // no retry as a bare name
    EXPECT_TRUE(decodingFailure<DeviceSFSymbol>("7"));

    EXPECT_EQ(gated.supportedName(), (SoftwareVersion::currentOS() >= SoftwareVersion{99, 0, 0} ? "new" : "x"));
    EXPECT_EQ((DeviceSFSymbol{"new", characteristicsVersionAboveRunning()}).supportedName(), std::nullopt);
    EXPECT_EQ((DeviceSFSymbol{"new", SoftwareVersion::currentOS()}).supportedName(), "new");
}

TEST(AccessoryDeviceInfo, CategoryReadsUnknownForAnyOtherText) {
    const auto bare = Coding::fromJSON<AccessoryDeviceInfo>(R"({"asset":"art"})");
    EXPECT_EQ(bare, (AccessoryDeviceInfo{.asset = "art"}));
    EXPECT_EQ(Coding::toJSON(bare), R"({"asset":"art","category":"Unknown"})");
    EXPECT_EQ(Coding::fromJSON<AccessoryDeviceInfo>(R"({"asset":"a","category":"Keyboard"})").category,
              ClassicAccessoryCategory::keyboard);
    EXPECT_EQ(Coding::fromJSON<AccessoryDeviceInfo>(R"({"asset":"a","category":"keyboard"})").category,
              ClassicAccessoryCategory::unknown);
    EXPECT_TRUE(decodingFailure<AccessoryDeviceInfo>(R"({"asset":"a","category":3})"));
    EXPECT_TRUE(decodingFailure<AccessoryDeviceInfo>(R"({"model":"m"})"));
}

TEST(BatteryAlertCapability, AlertsAreOptionalAndLevelsFinite) {
    const auto empty = Coding::fromJSON<BatteryAlertCapability>("{}");
    EXPECT_EQ(empty, BatteryAlertCapability{});
    EXPECT_EQ(Coding::toJSON(empty), "{}");
    const auto both = Coding::fromJSON<BatteryAlertCapability>(
        R"({"lowBattery":{"defaultValue":0.2},"charged":{"defaultValue":1}})");
    EXPECT_EQ(both.lowBattery->defaultValue.value(), 0.2);
    EXPECT_EQ(both.charged->defaultValue.value(), 1.0);
    EXPECT_TRUE(decodingFailure<BatteryAlertCapability>(R"({"lowBattery":{}})"));

    const BatteryAlertCapability::Alert zero{0.0}, negativeZero{-0.0};
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(std::hash<BatteryAlertCapability::Alert>{}(zero), std::hash<BatteryAlertCapability::Alert>{}(negativeZero));
    for (const double number : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        const Value alert = Value::Dictionary{{"defaultValue", number}};
        EXPECT_THROW((void)Coding::fromValue<BatteryAlertCapability::Alert>(alert), Coding::DecodingError);
    }
}

TEST(MobileDeviceIDMap, NormalisationAndMatching) {
    const struct {
        MapType type;
        const char* value;
        const char* model;
        bool matches;
    } cases[] = {
        {MapType::model, "D22,D221", "D22AP", true},
        {MapType::model, "D22,D221", "D221", true},
        {MapType::model, "D22,D221", "2,D2", true}, // any substring of the listed text
        {MapType::model, "D22,D221", "D23", false},
        {MapType::model, "D22", "AP", false},       // normalises to empty text
        {MapType::model, "D22", "D2aAP", false},    // "AP" goes first, leaving "D2a"
        {MapType::prefix, "J3", "J310AP", true},
        {MapType::prefix, "J3", "j310", false},
        {MapType::prefix, "", "anything", true},
        {MapType::model, "D22", "DAP22", true},     // every "AP" is removed, wherever it stands
    };
    for (const auto& c : cases) {
        const MobileDeviceIDMap entry{c.type, c.value, "design"};
        EXPECT_EQ(entry.matches(c.model), c.matches) << c.value << " / " << c.model;
    }
    // Each step is one pass that does not look again at what it joined:
    // "XaAAPP" loses one "AP" to "XaAP", which the "aAP" step takes to "X".
    EXPECT_EQ(MobileDeviceIDMap::normalisedModel("XaAAPP"), "X");
    EXPECT_EQ(MobileDeviceIDMap::normalisedModel("D2aAP"), "D2a");
}
