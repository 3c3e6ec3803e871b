// The device-loop manifest: decoding (defaults, required keys, the asset size
// array, colours without a blend mode), the metrics and filters lookups over
// ordered keys, the split parts, the provider factory and the built-in copies.

#include "WexCore/DeviceAssets/DeviceAssetDescriptors.hpp"
#include "WexCore/DeviceAssets/DeviceLoopConfigurationProviderFactory.hpp"
#include "WexCore/DeviceAssets/DeviceLoopKitConstants.hpp"
#include "WexCore/DeviceAssets/DeviceLoopLookups.hpp"
#include "WexCore/DeviceAssets/ModernDeviceBundle.hpp"
#include "WexCore/DeviceAssets/SplitDeviceLoopPart.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexBase/ValuePropertyList.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace WexCore;
using WexBase::Value;
namespace Coding = WexFoundation::Coding;
namespace fs = std::filesystem;

namespace {

using Metrics = SplitDeviceLoopMetricsDescriptor;
using Filters = DeviceLoopAssetFiltersDescriptor;

Value partValue(double top) {
    return Value(Value::Dictionary{{"top", top}, {"right", 2.0}, {"bottom", 3.0}, {"left", 4.0}});
}

Value metricsValue(double top) {
    return Value(Value::Dictionary{{"buds", partValue(top)}, {"chargingCase", partValue(top + 10)},
                                   {"assetSize", Value::Array{640.0, 480.0}}});
}

Metrics metrics(double top) {
    return Metrics{.buds = {top, 2, 3, 4}, .chargingCase = {top + 10, 2, 3, 4}, .assetSize = {640, 480}};
}

Value manifestValue(Value::Dictionary metricsEntries, Value::Dictionary filterEntries = {}) {
    return Value(Value::Dictionary{{"metrics", std::move(metricsEntries)}, {"filters", std::move(filterEntries)}});
}

DeviceLoopManifest decodedPlist(const Value& value) {
    return Coding::fromPropertyList<DeviceLoopManifest>(
        WexBase::ValuePropertyList::write(value, WexBase::PropertyListFormat::binary));
}

class BundleNames {
public:
    const ModernDeviceBundle& named(const std::string& name) {
        const fs::path path = folder_.path() / (name + ".devicebundle");
        fs::create_directories(path);
        bundles_.push_back(ModernDeviceBundle::fromDeviceBundleURL(path));
        return *bundles_.back();
    }

private:
    WexTesting::TemporaryFolder folder_;
    std::vector<std::shared_ptr<ModernDeviceBundle>> bundles_;
};

class FixedProvider : public DeviceLoopConfigurationProvider {
public:
    explicit FixedProvider(bool live) : live_(live) {}
    bool isLiveAssetScalingSupported() const override { return live_; }
    bool isAssetScalingEnabled() const override { return false; }
    bool isAssetOfflineRenderingEnabled() const override { return false; }
    bool pauseVideoOnClickForMarketingDemo() const override { return false; }
    fs::path scaledAssetCacheURL() const override { return {}; }
    Metrics metricsDescriptor(const ModernDeviceBundle&) const override { return {}; }
    std::optional<Filters> filtersDescriptor(const ModernDeviceBundle&) const override { return std::nullopt; }

private:
    bool live_;
};

} // namespace

TEST(DeviceLoopManifest, DecodesWithDefaultsAndFailsWhole) {
    const Value colour(Value::Dictionary{{"blur", 4.0}, {"saturation", 0.5}, {"blendMode", "multiply"}});
    const auto manifest = decodedPlist(manifestValue(
        {{"X9", metricsValue(1)}, {"Default", metricsValue(0)}},
        {{"X9-W", Value(Value::Dictionary{{"opacity", 0.8}, {"color", colour}})},
         {"Default", Value(Value::Dictionary{{"opacity", 1.0}})}}));
    EXPECT_EQ(manifest.version, 0);
    EXPECT_EQ(manifest.minOSVersion, LodoFoundation::SoftwareVersion{});
    EXPECT_EQ(manifest.minAppVersion, LodoFoundation::SoftwareVersion{});
    EXPECT_EQ(manifest.metrics.at("X9"), metrics(1));
    EXPECT_EQ(manifest.filters.at("X9-W"), (Filters{.opacity = 0.8, .color = Filters::ColorDescriptor{4, 0.5, "multiply"}}));
    EXPECT_EQ(manifest.filters.at("Default"), (Filters{1.0, std::nullopt}));

    Value versioned = manifestValue({});
    versioned.dictionaryValue()->set("version", 7);
    versioned.dictionaryValue()->set("minOSVersion", "14.2");
    EXPECT_EQ(decodedPlist(versioned).version, 7);
    EXPECT_EQ(decodedPlist(versioned).minOSVersion, (LodoFoundation::SoftwareVersion{14, 2, 0}));

    const auto without = [](Value value, const char* key) {
        value.dictionaryValue()->remove(key);
        return value;
    };
    Value wrongVersion = manifestValue({});
    wrongVersion.dictionaryValue()->set("version", "7");
    Value sizeAsDictionary = metricsValue(1);
    sizeAsDictionary.dictionaryValue()->set("assetSize", Value::Dictionary{{"width", 1.0}, {"height", 2.0}});
    Value threeNumbers = metricsValue(1);
    threeNumbers.dictionaryValue()->set("assetSize", Value::Array{1.0, 2.0, 3.0});
    const std::pair<const char*, Value> undecodable[] = {
        {"no metrics", without(manifestValue({}), "metrics")},
        {"no filters", without(manifestValue({}), "filters")},
        {"version as text", wrongVersion},
        {"asset size as a dictionary", manifestValue({{"X9", sizeAsDictionary}})},
        {"asset size of three numbers", manifestValue({{"X9", threeNumbers}})},
        {"part without left", manifestValue({{"X9", [&] {
                                                  Value v = metricsValue(1);
                                                  v.dictionaryValue()->set("buds", without(partValue(1), "left"));
                                                  return v;
                                              }()}})},
        {"colour without blend mode",
         manifestValue({}, {{"X9", Value(Value::Dictionary{{"opacity", 1.0}, {"color", without(colour, "blendMode")}})}})},
        {"filters without opacity", manifestValue({}, {{"X9", Value(Value::Dictionary{})}})},
    };
    for (const auto& [name, value] : undecodable) {
        EXPECT_THROW(decodedPlist(value), Coding::DecodingError) << name;
    }
}

TEST(DeviceLoopManifest, DescriptorsCodeAsTheyRead) {
    const Filters plain{0.5, std::nullopt};
    EXPECT_EQ(Coding::toValue(plain), Value(Value::Dictionary{{"opacity", 0.5}}));
    const Filters coloured{.opacity = -0.0, .color = Filters::ColorDescriptor{1, 2, "screen"}};
    EXPECT_EQ(Coding::fromValue<Filters>(Coding::toValue(coloured)), coloured);
    EXPECT_EQ(std::hash<Filters>{}(coloured), std::hash<Filters>{}(Filters{0.0, coloured.color}));
    EXPECT_NE(std::hash<Filters>{}(Filters{0, std::nullopt}), std::hash<Filters>{}(coloured));
    EXPECT_EQ(Coding::toValue(metrics(1)), metricsValue(1));
    EXPECT_EQ(Coding::fromJSON<Metrics>(Coding::toJSON(metrics(1))), metrics(1));
    EXPECT_EQ(Metrics{}, (Metrics{.assetSize = {1050, 1086}}));
}

TEST(DeviceLoopManifest, MetricsOfABundle) {
    const struct {
        const char* bundle;
        std::vector<std::string> keys;
        std::string expected;
    } cases[] = {
        {"X9-W", {"X9", "X12", "Default"}, "X9"},
        {"X9-W", {"X12", "Default"}, "X12"},
        {"X9-W", {"X7", "X12"}, "X12"},  // the first in key order
        {"X9-W", {"Y1", "Default"}, "Default"},
        {"X9-W", {"Y1"}, "none"},
        {"X9-W", {}, "none"},
        {"123-4", {"123"}, "123"},
        {"123-4", {"A1", "Default"}, "Default"},  // an empty model prefix begins no key
        {"123-4", {"A1"}, "none"},
        {"Pro.2-B", {"Pro", "Pro.1"}, "Pro"},
        {"Default", {"Default", "D1"}, "Default"},
    };
    BundleNames names;
    for (const auto& c : cases) {
        Value::Dictionary entries;
        for (std::size_t i = 0; i < c.keys.size(); ++i) entries.set(c.keys[i], metricsValue(static_cast<double>(i + 1)));
        const auto manifest = decodedPlist(manifestValue(entries));
        const auto found = loopMetricsDescriptor(manifest, names.named(c.bundle));
        const auto key = std::find_if(c.keys.begin(), c.keys.end(),
                                      [&](const std::string& k) { return manifest.metrics.at(k) == found; });
        EXPECT_EQ(key == c.keys.end() ? (found == Metrics{} ? "none" : "other") : *key, c.expected)
            << c.bundle << " among " << c.keys.size() << " keys";
    }
}

TEST(DeviceLoopManifest, FiltersOfABundle) {
    const struct {
        const char* bundle;
        std::vector<std::string> keys;
        std::string expected;
    } cases[] = {
        {"X9-W", {"X9-W", "X9", "Default"}, "X9-W"},
        {"X9-W", {"X9", "Default"}, "X9"},
        {"X9-W", {"Default"}, "Default"},
        {"X9-W", {"X12"}, "none"},  // no prefix matching
        {"X9-W", {}, "none"},
    };
    BundleNames names;
    for (const auto& c : cases) {
        Value::Dictionary entries;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            entries.set(c.keys[i], Value(Value::Dictionary{{"opacity", static_cast<double>(i + 1)}}));
        }
        const auto found = loopFiltersDescriptor(decodedPlist(manifestValue({}, entries)), names.named(c.bundle));
        const std::string key = found ? c.keys.at(static_cast<std::size_t>(found->opacity) - 1) : "none";
        EXPECT_EQ(key, c.expected) << c.bundle << " among " << c.keys.size() << " keys";
    }
}

TEST(DeviceLoopManifest, SplitPartsAndConstants) {
    EXPECT_EQ(WexFoundation::fromRawValue<SplitDeviceLoopPart>(1), SplitDeviceLoopPart::chargingCase);
    EXPECT_FALSE(WexFoundation::fromRawValue<SplitDeviceLoopPart>(2));
    EXPECT_EQ(description(SplitDeviceLoopPart::chargingCase), "Charging Case");
    EXPECT_EQ(description(SplitDeviceLoopPart::buds), "Buds");
    EXPECT_EQ(WexFoundation::allCases<SplitDeviceLoopPart>().size(), 2u);
    EXPECT_EQ(Coding::toValue(SplitDeviceLoopPart::chargingCase), Value(1));
    EXPECT_EQ(DeviceLoopKitConstants::subsystemName(), WexBase::BuildIdentity::identifier("DeviceLoopKit"));
    EXPECT_EQ(DeviceLoopManifest::defaultKey, "Default");
}

TEST(DeviceLoopManifest, FactoryHoldsTheLatestProvider) {
    DeviceLoopConfigurationProviderFactory factory;
    EXPECT_DEATH((void)factory.activeProvider(),
                 "Attempting to get the active device loop configuration provider without registering one first");
    factory.activate(std::make_shared<FixedProvider>(false));
    factory.activate(std::make_shared<FixedProvider>(true));
    EXPECT_TRUE(factory.activeProvider()->isLiveAssetScalingSupported());
}

TEST(DeviceLoopManifest, BuiltInCopiesDecode) {
    const auto catalogueDescriptor = sharingDeviceAssetsDescriptor();
    const auto manifestDescriptor = deviceLoopManifestDescriptor();
    EXPECT_EQ(catalogueDescriptor.debugName, "SharingDeviceAssets");
    EXPECT_EQ(catalogueDescriptor.filename, "com_dovez_MobileAsset_SharingDeviceAssets.xml");
    EXPECT_EQ(manifestDescriptor.filename, "DeviceLoopManifest.plist");
    const auto read = [](const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return WexBase::Data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(Coding::fromPropertyList<AssetManifest>(read(catalogueDescriptor.builtinFallbackURL)).assets().empty());
    const auto manifest = Coding::fromPropertyList<DeviceLoopManifest>(read(manifestDescriptor.builtinFallbackURL));
    EXPECT_EQ(manifest.metrics, (std::map<std::string, Metrics>{{"Default", Metrics{}}}));
    EXPECT_TRUE(manifest.filters.empty());
}
