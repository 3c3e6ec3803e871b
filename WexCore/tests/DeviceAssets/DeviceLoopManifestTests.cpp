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

using LoopMetrics = SplitDeviceLoopMetricsDescriptor;
using LoopFilters = DeviceLoopAssetFiltersDescriptor;

// The top edge is the one value that varies, so it serves as a mark by which a part can be
// recognised after decoding.
Value loopPartValue(double top) {
    return Value(Value::Dictionary{{"top", top}, {"right", 2.0}, {"bottom", 3.0}, {"left", 4.0}});
}

// The case gets top + 10, so exchanging the two parts while decoding would show. The size is an
// array of width and height, the form the decoder requires.
Value loopMetricsValue(double top) {
    return Value(Value::Dictionary{{"buds", loopPartValue(top)},
                                   {"chargingCase", loopPartValue(top + 10)},
                                   {"assetSize", Value::Array{640.0, 480.0}}});
}

// The decoded twin of loopMetricsValue and to be changed together with it. For top 1 both give
// buds {1, 2, 3, 4}, a case of {11, 2, 3, 4} and a size of 640 by 480.
LoopMetrics loopMetrics(double top) {
    return LoopMetrics{.buds = {top, 2, 3, 4}, .chargingCase = {top + 10, 2, 3, 4}, .assetSize = {640, 480}};
}

// Writes just the two required keys. The version and the minimum versions are left out, so
// decoding has to supply their defaults unless a test adds them.
Value loopManifestValue(Value::Dictionary metricsEntries, Value::Dictionary filterEntries = {}) {
    return Value(Value::Dictionary{{"metrics", std::move(metricsEntries)}, {"filters", std::move(filterEntries)}});
}

// Goes through property list bytes instead of decoding the value directly, so the types have to
// survive being written and read as well. A value that does not fit throws Coding::DecodingError.
DeviceLoopManifest decodedLoopManifest(const Value& value) {
    return Coding::fromPropertyList<DeviceLoopManifest>(
        WexBase::ValuePropertyList::write(value, WexBase::PropertyListFormat::binary));
}

// Makes bundles that consist of a name: the folder is empty, which is enough for look-ups that go
// by the bundle's name. The references handed out are valid as long as this object lives.
class LoopBundleNames {
public:
    const ModernDeviceBundle& named(const std::string& name) {
        const fs::path path = folder_.path() / (name + ".devicebundle");
        // Several rows ask for the same name; create_directories accepts a folder that already
        // exists.
        fs::create_directories(path);
        bundles_.push_back(ModernDeviceBundle::fromDeviceBundleURL(path));
        // The reference is to the bundle and not to the pointer in the vector, so it stays valid
        // when later calls make the vector grow.
        return *bundles_.back();
    }

private:
    WexTesting::TemporaryFolder folder_;
    std::vector<std::shared_ptr<ModernDeviceBundle>> bundles_;
};

// A provider told apart by its live flag alone; the other answers are fixed fillers that the
// interface demands.
class FixedLoopProvider : public DeviceLoopConfigurationProvider {
public:
    explicit FixedLoopProvider(bool live) : live_(live) {}
    bool isLiveAssetScalingSupported() const override { return live_; }
    bool isAssetScalingEnabled() const override { return false; }
    bool isAssetOfflineRenderingEnabled() const override { return false; }
    bool pauseVideoOnClickForMarketingDemo() const override { return false; }
    fs::path scaledAssetCacheURL() const override { return {}; }
    LoopMetrics metricsDescriptor(const ModernDeviceBundle&) const override { return {}; }
    std::optional<LoopFilters> filtersDescriptor(const ModernDeviceBundle&) const override { return std::nullopt; }

private:
    bool live_;
};

} // namespace

TEST(DeviceLoopManifest, DecodesWithDefaultsAndFailsWhole) {
    const Value colour(Value::Dictionary{{"blur", 4.0}, {"saturation", 0.5}, {"blendMode", "multiply"}});
    const auto manifest =
        decodedLoopManifest(loopManifestValue({{"X9", loopMetricsValue(1)}, {"Default", loopMetricsValue(0)}},
                                              {{"X9-W", Value(Value::Dictionary{{"opacity", 0.8}, {"color", colour}})},
                                               {"Default", Value(Value::Dictionary{{"opacity", 1.0}})}}));
    EXPECT_EQ(manifest.version, 0);
    EXPECT_EQ(manifest.minOSVersion, LodoFoundation::SoftwareVersion{});
    EXPECT_EQ(manifest.minAppVersion, LodoFoundation::SoftwareVersion{});
    EXPECT_EQ(manifest.metrics.at("X9"), loopMetrics(1));
    EXPECT_EQ(manifest.filters.at("X9-W"),
              (LoopFilters{.opacity = 0.8, .color = LoopFilters::ColorDescriptor{4, 0.5, "multiply"}}));
    // Without a color key the optional stays empty; opacity has no such default, as the
    // undecodable cases show.
    EXPECT_EQ(manifest.filters.at("Default"), (LoopFilters{1.0, std::nullopt}));

    // Empty metrics and filters are acceptable. It is the absence of either key that fails, which
    // the table below checks.
    Value versioned = loopManifestValue({});
    versioned.dictionaryValue()->set("version", 7);
    versioned.dictionaryValue()->set("minOSVersion", "14.2");
    EXPECT_EQ(decodedLoopManifest(versioned).version, 7);
    // "14.2" has no third number, so it is read as 0.
    EXPECT_EQ(decodedLoopManifest(versioned).minOSVersion, (LodoFoundation::SoftwareVersion{14, 2, 0}));

    // Takes its value as a copy, so the colour and manifest values passed in stay whole for other
    // cases. The value must be a dictionary.
    const auto without = [](Value value, const char* key) {
        value.dictionaryValue()->remove(key);
        return value;
    };
    Value wrongVersion = loopManifestValue({});
    wrongVersion.dictionaryValue()->set("version", "7");
    Value sizeAsDictionary = loopMetricsValue(1);
    sizeAsDictionary.dictionaryValue()->set("assetSize", Value::Dictionary{{"width", 1.0}, {"height", 2.0}});
    Value threeNumbers = loopMetricsValue(1);
    threeNumbers.dictionaryValue()->set("assetSize", Value::Array{1.0, 2.0, 3.0});
    // Each entry spoils one thing in a value that otherwise decodes, so the failure can be put
    // down to that thing. The nested cases show that one bad entry fails the whole manifest and is
    // not skipped.
    const std::pair<const char*, Value> undecodable[] = {
        {"no metrics", without(loopManifestValue({}), "metrics")},
        {"no filters", without(loopManifestValue({}), "filters")},
        {"version as text", wrongVersion},
        {"asset size as a dictionary", loopManifestValue({{"X9", sizeAsDictionary}})},
        {"asset size of three numbers", loopManifestValue({{"X9", threeNumbers}})},
        {"part without left", loopManifestValue({{"X9",
                                                  [&] {
                                                      // The part lies two levels down, so the metrics are
                                                      // built, the buds replaced by a copy without left,
                                                      // and the result returned as the entry for X9.
                                                      Value v = loopMetricsValue(1);
                                                      v.dictionaryValue()->set("buds",
                                                                               without(loopPartValue(1), "left"));
                                                      return v;
                                                  }()}})},
        {"colour without blend mode",
         loopManifestValue(
             {}, {{"X9", Value(Value::Dictionary{{"opacity", 1.0}, {"color", without(colour, "blendMode")}})}})},
        {"filters without opacity", loopManifestValue({}, {{"X9", Value(Value::Dictionary{})}})},
    };
    for (const auto& [name, value] : undecodable) {
        EXPECT_THROW(decodedLoopManifest(value), Coding::DecodingError) << name;
    }
}

TEST(DeviceLoopManifest, DescriptorsCodeAsTheyRead) {
    const LoopFilters plain{0.5, std::nullopt};
    // An absent colour leaves its key out; it is not written as a null.
    EXPECT_EQ(Coding::toValue(plain), Value(Value::Dictionary{{"opacity", 0.5}}));
    const LoopFilters coloured{.opacity = -0.0, .color = LoopFilters::ColorDescriptor{1, 2, "screen"}};
    EXPECT_EQ(Coding::fromValue<LoopFilters>(Coding::toValue(coloured)), coloured);
    // -0.0 and 0.0 compare equal, so the two descriptors are equal and must have equal hashes,
    // although the bits of the numbers differ.
    EXPECT_EQ(std::hash<LoopFilters>{}(coloured), std::hash<LoopFilters>{}(LoopFilters{0.0, coloured.color}));
    // Not something hashing guarantees for unequal values in general, but it shows that the colour
    // takes part in the hash.
    EXPECT_NE(std::hash<LoopFilters>{}(LoopFilters{0, std::nullopt}), std::hash<LoopFilters>{}(coloured));
    EXPECT_EQ(Coding::toValue(loopMetrics(1)), loopMetricsValue(1));
    EXPECT_EQ(Coding::fromJSON<LoopMetrics>(Coding::toJSON(loopMetrics(1))), loopMetrics(1));
    // Both sides share the other defaults, so this pins the default size of 1050 by 1086.
    EXPECT_EQ(LoopMetrics{}, (LoopMetrics{.assetSize = {1050, 1086}}));
}

TEST(DeviceLoopManifest, MetricsOfABundle) {
    // For X9-W the rows show the order of choice: the model X9 itself, then the first key that
    // begins with the model's leading letters X, then Default. "X12" sorts before "X7" because
    // text is compared character by character, though the row lists them the other way round.
    // 123-4 has no leading letters; an empty prefix would match every key, so it has to count as
    // no match.
    const struct {
        const char* bundle;
        std::vector<std::string> keys;
        std::string expected;
    } cases[] = {
        {"X9-W", {"X9", "X12", "Default"}, "X9"},
        {"X9-W", {"X12", "Default"}, "X12"},
        {"X9-W", {"X7", "X12"}, "X12"}, // the first in key order
        {"X9-W", {"Y1", "Default"}, "Default"},
        {"X9-W", {"Y1"}, "none"},
        {"X9-W", {}, "none"},
        {"123-4", {"123"}, "123"},
        {"123-4", {"A1", "Default"}, "Default"}, // an empty model prefix begins no key
        {"123-4", {"A1"}, "none"},
        {"Pro.2-B", {"Pro", "Pro.1"}, "Pro"},
        {"Default", {"Default", "D1"}, "Default"},
    };
    LoopBundleNames names;
    for (const auto& c : cases) {
        Value::Dictionary entries;
        // The key at position i gets top i + 1, so each key's metrics are distinct and the
        // descriptor found tells which key it came from.
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            entries.set(c.keys[i], loopMetricsValue(static_cast<double>(i + 1)));
        const auto manifest = decodedLoopManifest(loopManifestValue(entries));
        const auto found = loopMetricsDescriptor(manifest, names.named(c.bundle));
        const auto key = std::find_if(c.keys.begin(), c.keys.end(),
                                      [&](const std::string& k) { return manifest.metrics.at(k) == found; });
        // A default descriptor means nothing was found. It cannot be confused with an entry, whose
        // size is 640 by 480 and not the default. "other" marks a result that is neither, so it
        // fails against any expected text.
        EXPECT_EQ(key == c.keys.end() ? (found == LoopMetrics{} ? "none" : "other") : *key, c.expected)
            << c.bundle << " among " << c.keys.size() << " keys";
    }
}

// Filters are looked up by the full bundle name, then the model, then Default. Unlike metrics, an
// unmatched bundle gives an empty optional and not a default descriptor.
TEST(DeviceLoopManifest, FiltersOfABundle) {
    const struct {
        const char* bundle;
        std::vector<std::string> keys;
        std::string expected;
    } cases[] = {
        {"X9-W", {"X9-W", "X9", "Default"}, "X9-W"},
        {"X9-W", {"X9", "Default"}, "X9"},
        {"X9-W", {"Default"}, "Default"},
        {"X9-W", {"X12"}, "none"}, // no prefix matching
        {"X9-W", {}, "none"},
    };
    LoopBundleNames names;
    for (const auto& c : cases) {
        Value::Dictionary entries;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            // Opacity serves as the mark here and goes up to 3 in the first row, so decoding must
            // not limit it to 1.
            entries.set(c.keys[i], Value(Value::Dictionary{{"opacity", static_cast<double>(i + 1)}}));
        }
        const auto found =
            loopFiltersDescriptor(decodedLoopManifest(loopManifestValue({}, entries)), names.named(c.bundle));
        // Turns the mark back into a key: opacity 2 is position 1. Using at() makes an unexpected
        // opacity throw instead of reading past the list.
        const std::string key = found ? c.keys.at(static_cast<std::size_t>(found->opacity) - 1) : "none";
        EXPECT_EQ(key, c.expected) << c.bundle << " among " << c.keys.size() << " keys";
    }
}

TEST(DeviceLoopManifest, SplitPartsAndConstants) {
    EXPECT_EQ(WexFoundation::fromRawValue<SplitDeviceLoopPart>(1), SplitDeviceLoopPart::chargingCase);
    // The raw values end at 1, so 2 gives an empty result and not some part.
    EXPECT_FALSE(WexFoundation::fromRawValue<SplitDeviceLoopPart>(2));
    EXPECT_EQ(description(SplitDeviceLoopPart::chargingCase), "Charging Case");
    EXPECT_EQ(description(SplitDeviceLoopPart::buds), "Buds");
    EXPECT_EQ(WexFoundation::allCases<SplitDeviceLoopPart>().size(), 2u);
    // Coded as its raw number, not as the text that description() returns.
    EXPECT_EQ(Coding::toValue(SplitDeviceLoopPart::chargingCase), Value(1));
    EXPECT_EQ(DeviceLoopKitConstants::subsystemName(), WexBase::BuildIdentity::identifier("DeviceLoopKit"));
    EXPECT_EQ(DeviceLoopManifest::defaultKey, "Default");
}

TEST(DeviceLoopManifest, FactoryHoldsTheLatestProvider) {
    DeviceLoopConfigurationProviderFactory factory;
    // The death test runs its statement in a child process, so the abort leaves this process and
    // its still empty factory intact for the lines below.
    EXPECT_DEATH((void)factory.activeProvider(),
                 "Attempting to get the active device loop configuration provider without registering one first");
    factory.activate(std::make_shared<FixedLoopProvider>(false));
    // The two providers differ in the live flag, so a true answer shows that the second activation
    // replaced the first.
    factory.activate(std::make_shared<FixedLoopProvider>(true));
    EXPECT_TRUE(factory.activeProvider()->isLiveAssetScalingSupported());
}

TEST(DeviceLoopManifest, BuiltInCopiesDecode) {
    const auto catalogueDescriptor = sharingDeviceAssetsDescriptor();
    const auto manifestDescriptor = deviceLoopManifestDescriptor();
    EXPECT_EQ(catalogueDescriptor.debugName, "SharingDeviceAssets");
    // DeviceAssetManagerTest writes its catalogue under this same name, so a change here has to be
    // made there too.
    EXPECT_EQ(catalogueDescriptor.filename, "com_dovez_MobileAsset_SharingDeviceAssets.xml");
    EXPECT_EQ(manifestDescriptor.filename, "DeviceLoopManifest.plist");
    const auto read = [](const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        // Reads the bytes unchanged. A file that cannot be opened gives empty data and no error at
        // this point.
        return WexBase::Data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(Coding::fromPropertyList<AssetManifest>(read(catalogueDescriptor.builtinFallbackURL)).assets().empty());
    const auto manifest = Coding::fromPropertyList<DeviceLoopManifest>(read(manifestDescriptor.builtinFallbackURL));
    // The built-in manifest has to agree with the defaults in the code: its one entry, Default,
    // equals a default LoopMetrics. Changing the default size means changing that file as well.
    EXPECT_EQ(manifest.metrics, (std::map<std::string, LoopMetrics>{{"Default", LoopMetrics{}}}));
    EXPECT_TRUE(manifest.filters.empty());
}
