// The artwork catalogue as read from property lists: each entry rule (with
// the path and scheme checks), the catalogue-level failures, the written form
// of an entry and the query and prefetch records.

#include "WexCore/DeviceAssets/AssetManifest.hpp"
#include "WexCore/DeviceAssets/DeviceAssetManager.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/RemoteAssets/tests/RemoteAssetFixture.hpp"
#include "WexBase/ValuePropertyList.hpp"
#include "wexlo/BuildSettings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

using namespace WexCore;
using WexBase::PropertyListFormat;
using WexBase::Value;
namespace Coding = WexFoundation::Coding;

namespace {

// Decodes artwork entries after changing one key of a known good record at a time, and compares
// each result with the matching good asset. The dictionary and the asset built below are two sides
// of the same record, so a change to one needs the same change in the other. Reading a whole
// AssetManifest leaves out a bad entry, while reading a SharingDeviceAsset on its own throws, and
// the tests use both routes. The later tests go the other way and pin the written keys,
// descriptions and hashes of entries, queries and prefetch requests.
const std::string kCatalogueBase = "https://assets.example.org/artwork";

// Holds just the four keys an entry cannot do without: the rule table below removes each of them
// in turn and expects the entry to be dropped.
Value::Dictionary validCatalogueEntry() {
    return {{"ProductType", "Device8,1"},
            {"_CompatibilityVersion", 2},
            {"__BaseURL", kCatalogueBase},
            {"__RelativePath", "Device8,1.zip"}};
}

// The decoded twin of the dictionary above: the address is the base, one slash and the relative
// path. Fields not set here keep their defaults, and the tests count on those meaning absent or
// false.
SharingDeviceAsset validCatalogueAsset() {
    SharingDeviceAsset asset;
    asset.compatibilityVersion = 2;
    asset.model = "Device8,1";
    asset.url = kCatalogueBase + "/Device8,1.zip";
    return asset;
}

// Puts the entries under the top-level "Assets" key, which a catalogue must have. An empty array
// is still a readable catalogue.
WexBase::Data catalogueFileBytes(Value::Array entries, PropertyListFormat format) {
    return WexBase::ValuePropertyList::write(Value(Value::Dictionary{{"Assets", std::move(entries)}}), format);
}

// One change to the good entry and what must come of it. `expect` is handed the good asset and
// edits only what the row alters, so a lambda with an empty body means "kept and unchanged", which
// is not the same as a null one.
struct CatalogueEntryRule {
    const char* name;
    const char* key;
    std::optional<Value> value;                      // none: the key is removed
    std::function<void(SharingDeviceAsset&)> expect; // null: the entry is dropped
};

} // namespace

// Runs each row in both forms, so a rule that holds for XML but not for binary shows up as well.
TEST(AssetCatalogue, EachEntryRuleInBothPropertyListForms) {
    // Converts to an empty std::function, which the loop below recognises with `!rule.expect`.
    const auto dropped = nullptr;
    // The inner lambda copies `value`, because it is called long after this parameter is gone.
    const auto colorIs = [](std::int64_t value) { return [value](SharingDeviceAsset& a) { a.color = value; }; };
    // Colour text is one optional sign followed by digits, within 64 bits: "-9223372036854775808"
    // is exactly INT64_MIN and is kept, while "9223372036854775808" is one above INT64_MAX and
    // drops the entry. Flags take a boolean or text, where yes counts in upper, lower or mixed
    // case; the text "true" leaves the flag off but keeps the entry, and an integer drops it.
    // Plain http passes for the loopback address only as a whole host, not as the beginning of a
    // longer host name.
    const std::vector<CatalogueEntryRule> rules = {
        {"valid entry", "Unknown", Value("ignored"), [](SharingDeviceAsset&) {}},
        {"generation as text", "_CompatibilityVersion", Value("2"), dropped},
        {"no generation", "_CompatibilityVersion", std::nullopt, dropped},
        {"no product type", "ProductType", std::nullopt, dropped},
        {"product type as number", "ProductType", Value(8), dropped},
        {"product type with a slash", "ProductType", Value("../Device8,1"), dropped},
        {"product type with a blank", "ProductType", Value("Device 8"), dropped},
        {"product type dot", "ProductType", Value("."), dropped},
        {"product type dot dot", "ProductType", Value(".."), dropped},
        {"product type of every allowed character", "ProductType", Value("aZ09,._+-"),
         [](SharingDeviceAsset& a) { a.model = "aZ09,._+-"; }},
        {"colour as integer", "CL", Value(5), colorIs(5)},
        {"colour as text", "CL", Value("5"), colorIs(5)},
        {"colour with plus", "CL", Value("+5"), colorIs(5)},
        {"colour with minus", "CL", Value("-5"), colorIs(-5)},
        {"lowest colour as text", "CL", Value("-9223372036854775808"), colorIs(INT64_MIN)},
        {"colour text above 64 bits", "CL", Value("9223372036854775808"), dropped},
        {"colour text with letters", "CL", Value("5a"), dropped},
        {"colour text with a blank", "CL", Value(" 5"), dropped},
        {"colour text of a sign only", "CL", Value("+"), dropped},
        {"colour text with two signs", "CL", Value("+-5"), dropped},
        {"colour empty text", "CL", Value(""), dropped},
        {"colour as data", "CL", Value(WexBase::Data{1}), dropped},
        {"cover glass as text", "CLCG", Value("7"), [](SharingDeviceAsset& a) { a.coverGlassColor = 7; }},
        {"housing as integer", "CLHS", Value(0), [](SharingDeviceAsset& a) { a.housingColor = 0; }},
        {"housing text not a number", "CLHS", Value("x"), dropped},
        {"legacy flag true", "H264", Value(true), [](SharingDeviceAsset& a) { a.isLegacy = true; }},
        {"legacy flag text YES", "H264", Value("YES"), [](SharingDeviceAsset& a) { a.isLegacy = true; }},
        {"legacy flag text yes", "H264", Value("yes"), [](SharingDeviceAsset& a) { a.isLegacy = true; }},
        {"legacy flag text true", "H264", Value("true"), [](SharingDeviceAsset&) {}},
        {"legacy flag as integer", "H264", Value(1), dropped},
        {"engagement flag text Yes", "ForEngagement", Value("Yes"),
         [](SharingDeviceAsset& a) { a.isForEngagement = true; }},
        {"engagement flag false", "ForEngagement", Value(false), [](SharingDeviceAsset&) {}},
        {"prefetch flag true", "__RequiredByOS", Value(true), [](SharingDeviceAsset& a) { a.shouldPrefetch = true; }},
        {"variant name", "VariantName", Value("Mini"), [](SharingDeviceAsset& a) { a.variantName = "Mini"; }},
        {"variant name as number", "VariantName", Value(3), dropped},
        {"no base address", "__BaseURL", std::nullopt, dropped},
        {"base address not a URL", "__BaseURL", Value("not a url"), dropped},
        {"base address with a blank", "__BaseURL", Value("https://assets.example.org/a b"), dropped},
        {"plain http elsewhere", "__BaseURL", Value("http://assets.example.org/artwork"), dropped},
        {"plain http on this computer", "__BaseURL", Value("http://127.0.0.1:8080/artwork"),
         [](SharingDeviceAsset& a) { a.url = "http://127.0.0.1:8080/artwork/Device8,1.zip"; }},
        {"plain http on a host named like this computer", "__BaseURL", Value("http://127.0.0.1.example.org/a"),
         dropped},
        {"another scheme", "__BaseURL", Value("file:///tmp/artwork"), dropped},
        {"base address ending in a slash", "__BaseURL", Value(kCatalogueBase + "/"), [](SharingDeviceAsset&) {}},
        {"no relative path", "__RelativePath", std::nullopt, dropped},
        {"relative path with a leading slash", "__RelativePath", Value("/Device8,1.zip"), [](SharingDeviceAsset&) {}},
        {"relative path with a blank", "__RelativePath", Value("Device 8.zip"),
         [](SharingDeviceAsset& a) { a.url = kCatalogueBase + "/Device%208.zip"; }},
    };
    for (const auto& rule : rules) {
        // A fresh copy for each row, so that changes do not add up from one row to the next.
        Value::Dictionary entry = validCatalogueEntry();
        // A missing key is a case of its own, apart from a key with an empty or wrong value.
        if (rule.value) {
            entry.set(rule.key, *rule.value);
        } else {
            entry.remove(rule.key);
        }
        for (const auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
            // Reads a whole manifest because the dropping happens at that level: a bad entry gives
            // a shorter list here and no exception.
            const auto catalogue = Coding::fromPropertyList<AssetManifest>(catalogueFileBytes({Value(entry)}, format));
            if (!rule.expect) {
                EXPECT_TRUE(catalogue.assets().empty()) << rule.name;
                // Goes on to the other form; with an empty list there is no element to compare.
                continue;
            }
            SharingDeviceAsset expected = validCatalogueAsset();
            rule.expect(expected);
            // Has to be an ASSERT, since the next line indexes the list and would read past its
            // end if the entry had been dropped.
            ASSERT_EQ(catalogue.assets().size(), 1u) << rule.name;
            // Compares the whole asset, so a changed key that also disturbed another field fails
            // too. The address is printed because several rows differ only there.
            EXPECT_EQ(catalogue.assets()[0], expected) << rule.name << ": " << catalogue.assets()[0].url;
        }
    }
}

// Decodes single entries directly, which brings out the error that stays hidden when a catalogue
// just leaves the entry out.
TEST(AssetCatalogue, BadEntriesFailWithTheirOwnTexts) {
    // An empty `text` means that the description is not compared; the type mismatch row checks
    // only the kind and the path.
    const struct {
        const char* key;
        Value value;
        Coding::DecodingError::Kind kind;
        std::string text;
    } cases[] = {
        {"CL", Value("blue"), Coding::DecodingError::Kind::dataCorrupted,
         "Expected to decode a String that can be converted to Int"},
        {"CLHS", Value(""), Coding::DecodingError::Kind::dataCorrupted,
         "Expected to decode a String that can be converted to Int"},
        {"__BaseURL", Value("::"), Coding::DecodingError::Kind::dataCorrupted, "Invalid URL"},
        {"_CompatibilityVersion", Value("2"), Coding::DecodingError::Kind::typeMismatch, ""},
    };
    for (const auto& c : cases) {
        Value::Dictionary entry = validCatalogueEntry();
        entry.set(c.key, c.value);
        try {
            (void)Coding::fromValue<SharingDeviceAsset>(Value(entry));
            // Reached only when decoding returned normally. Without it a bad value that was
            // accepted would pass the test unnoticed.
            ADD_FAILURE() << c.key << " was read";
        } catch (const Coding::DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.key;
            // The entry itself is the root here, so the path is the key alone, with no "Assets" or
            // index in front.
            EXPECT_EQ(error.codingPath(), Coding::CodingPath{c.key});
            if (!c.text.empty()) {
                EXPECT_EQ(error.debugDescription(), c.text) << c.key;
            }
        }
    }
}

// Checks that the entries kept from a file come out in order, with their optional fields filled.
TEST(AssetCatalogue, RecordedFileKeepsItsGoodEntriesInOrder) {
    std::ifstream file(std::string(WEXLO_TEST_FIXTURES) + "/device-assets/SharingDeviceAssets.xml", std::ios::binary);
    const WexBase::Data bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that cannot be opened simply yields no bytes, so this stops the test with a clear
    // cause before the parser sees them.
    ASSERT_FALSE(bytes.empty());
    for (const auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
        // Parses the recorded bytes and writes them again, so one fixture file serves for both
        // forms.
        const auto converted = WexBase::ValuePropertyList::write(WexBase::ValuePropertyList::read(bytes), format);
        const auto catalogue = Coding::fromPropertyList<AssetManifest>(converted);
        ASSERT_EQ(catalogue.assets().size(), 2u);
        // Starts from the good asset and sets only the differences, so the fields not named here
        // are checked against their defaults too.
        SharingDeviceAsset first = validCatalogueAsset();
        first.color = 2;
        first.shouldPrefetch = true;
        first.url = kCatalogueBase + "/Device8,1_2.zip";
        SharingDeviceAsset second = validCatalogueAsset();
        second.compatibilityVersion = 1;
        second.color = 5;
        // A negative cover glass colour, which shows that the sign survives in this field as well
        // as in `color`.
        second.coverGlassColor = -7;
        second.isLegacy = true;
        second.variantName = "Mini";
        second.url = kCatalogueBase + "/Device8,1_5.zip";
        EXPECT_EQ(catalogue.assets()[0], first);
        EXPECT_EQ(catalogue.assets()[1], second);
        // The version and both minimums come out of this file as defaults: 0 and an empty
        // SoftwareVersion.
        EXPECT_EQ(catalogue.version, 0);
        EXPECT_EQ(catalogue.minAppVersion, LodoFoundation::SoftwareVersion{});
        EXPECT_EQ(catalogue.minOSVersion, LodoFoundation::SoftwareVersion{});
    }
}

TEST(AssetCatalogue, UnreadableCataloguesThrowAndEmptyOnesRead) {
    // Three faults of the catalogue as a whole: no "Assets" key, text in place of the array, and
    // an array at the top level even though its entry is good. These throw, whereas one bad entry
    // is only left out.
    for (const Value& unreadable :
         {Value(Value::Dictionary{{"Other", Value::Array{}}}), Value(Value::Dictionary{{"Assets", "none"}}),
          Value(Value::Array{Value(validCatalogueEntry())})}) {
        EXPECT_THROW(Coding::fromValue<AssetManifest>(unreadable), Coding::DecodingError) << unreadable.description();
    }
    const auto empty = Coding::fromPropertyList<AssetManifest>(catalogueFileBytes({}, PropertyListFormat::xml));
    EXPECT_TRUE(empty.assets().empty());
    // A catalogue read with no entries equals one that was never read, so the two cannot be told
    // apart by comparison.
    EXPECT_EQ(empty, AssetManifest());
    AssetQuery query;
    query.compatibilityVersion = 2;
    query.model = "Device8,1";
    // The query is well formed; finding nothing is an empty result and not an exception.
    EXPECT_FALSE(empty.asset(query));
    // Equal values must hash alike, or lookups in unordered containers would miss.
    EXPECT_EQ(std::hash<AssetManifest>{}(empty), std::hash<AssetManifest>{}(AssetManifest()));
}

TEST(AssetCatalogue, StagingMovesOnlyTheProductsHosts) {
    RemoteAssetTesting::AssetHome home;
    // The setting has to be in place before the catalogue is read, because the address is compared
    // as it stands after decoding.
    home.defaults().setValue(true, std::string(WexFoundation::kAssetServerStagingDefaultsKey));
    const std::string productHost = std::string("https://") + wexlo::build::assetProductionHost + "/v3";
    Value::Dictionary ours = validCatalogueEntry();
    ours.set("__BaseURL", productHost);
    // One entry on the product's host and one on another host in the same catalogue, so both
    // outcomes are seen under the same setting.
    const auto catalogue = Coding::fromValue<AssetManifest>(
        Value(Value::Dictionary{{"Assets", Value::Array{Value(ours), Value(validCatalogueEntry())}}}));
    ASSERT_EQ(catalogue.assets().size(), 2u);
    // Only the host changes: the "/v3" path and the file name are carried over.
    EXPECT_EQ(catalogue.assets()[0].url,
              std::string("https://") + wexlo::build::assetStagingHost + "/v3/Device8,1.zip");
    // Stays as written although staging is on, since its host is not the product's.
    EXPECT_EQ(catalogue.assets()[1].url, validCatalogueAsset().url);
}

TEST(AssetCatalogue, WrittenEntryReadsBack) {
    // Fills the optional fields with values that are easy to lose: a housing colour of 0, which
    // must not turn into absent, a negative colour, and an address with a subfolder and an escaped
    // blank.
    SharingDeviceAsset full{.compatibilityVersion = 3,
                            .model = "Device8,1-v2",
                            .color = -4,
                            .coverGlassColor = 9,
                            .housingColor = 0,
                            .isLegacy = true,
                            .isForEngagement = true,
                            .shouldPrefetch = true,
                            .variantName = "Mini",
                            .url = kCatalogueBase + "/sub/Device%208.zip"};
    const SharingDeviceAsset bare = validCatalogueAsset();
    for (const auto& asset : {full, bare}) {
        const Value written = Coding::toValue(asset);
        const auto* dictionary = written.dictionaryValue();
        ASSERT_NE(dictionary, nullptr);
        // The same key list and order hold for the full and the bare asset, so a field without a
        // value still has its key.
        EXPECT_EQ(dictionary->keys(),
                  (std::vector<std::string>{"ProductType", "CL", "CLCG", "CLHS", "ForEngagement", "H264", "VariantName",
                                            "__BaseURL", "__RelativePath", "_CompatibilityVersion", "__RequiredByOS"}));
        // An absent colour is written as null: the bare asset has a null "CLCG", the full one
        // holds 9.
        EXPECT_EQ((*dictionary->find("CLCG")).isNull(), !asset.coverGlassColor);
        EXPECT_EQ(Coding::fromValue<SharingDeviceAsset>(written), asset);
        // The same round trip through JSON text, where the nulls must again read back as absent.
        EXPECT_EQ(Coding::fromJSON<SharingDeviceAsset>(Coding::toJSON(asset)), asset);
    }
    // The address is cut after its last slash, and the base keeps that slash. Reading back joins
    // the parts without doubling it, as the rule for a base ending in a slash also shows.
    EXPECT_EQ(Coding::toValue(full)["__BaseURL"], Value(kCatalogueBase + "/sub/"));
    // The relative path is written unescaped: "Device%208.zip" becomes "Device 8.zip", and reading
    // it escapes the blank again. Written escaped, it could be escaped twice.
    EXPECT_EQ(Coding::toValue(full)["__RelativePath"], Value("Device 8.zip"));
    // Written as a boolean, although text such as "YES" is accepted on reading.
    EXPECT_EQ(Coding::toValue(full)["H264"], Value(true));
}

TEST(AssetCatalogue, IdentityAndDescriptionOfAnEntry) {
    SharingDeviceAsset asset = validCatalogueAsset();
    asset.color = 3;
    // Built from model, colour and generation: "Device8,1", 3 and 2.
    EXPECT_EQ(asset.id(), "Device8,1-3-2");
    EXPECT_EQ(asset.debugDescription(), "Device8,1 (color=3, version=2, variantName=)");
    SharingDeviceAsset other = asset;
    other.coverGlassColor = 1;
    other.variantName = "Mini";
    // Cover glass colour and variant name are not part of the id, so two entries that differ can
    // share one. Compare whole entries where that matters.
    EXPECT_EQ(other.id(), asset.id());
    EXPECT_NE(other, asset);
    EXPECT_EQ(other.debugDescription(), "Device8,1 (color=3, version=2, variantName=Mini)");
    EXPECT_EQ(SharingDeviceAsset::transparentAssetVersion, 2);
}

TEST(AssetCatalogue, QueryAndPrefetchRequestRecords) {
    const AssetQuery query{.compatibilityVersion = 2,
                           .model = "Device8,1",
                           .color = 1,
                           .coverGlassColor = std::nullopt,
                           .housingColor = 4,
                           .isForEngagement = false,
                           .shouldPrefetch = std::nullopt};
    const Value written = Coding::toValue(query);
    // Unlike an entry, a query leaves out keys without a value: cover glass colour and prefetch
    // are missing here, while the false engagement flag stays.
    EXPECT_EQ(written.dictionaryValue()->keys(),
              (std::vector<std::string>{"compatibilityVersion", "model", "color", "housingColor", "isForEngagement"}));
    EXPECT_EQ(Coding::fromValue<AssetQuery>(written), query);
    // A model alone is not enough for a query, so decoding throws and does not fill in defaults.
    EXPECT_THROW(Coding::fromValue<AssetQuery>(Value(Value::Dictionary{{"model", "X"}})), Coding::DecodingError);
    // Here `color` prints as a bare number but a housing colour that is set prints as
    // "Optional(4)"; an absent value prints as nil.
    EXPECT_EQ(query.description(), "AssetQuery(compatibilityVersion: 2, model: \"Device8,1\", color: 1, "
                                   "coverGlassColor: nil, housingColor: Optional(4), isForEngagement: false, "
                                   "shouldPrefetch: nil)");

    using Request = DeviceAssetManager::PrefetchRequest;
    // Two requests made separately from the same values, so equality and hash are tested by
    // content.
    const auto a = Request::make("Device8,1", 2);
    const auto b = Request::make("Device8,1", 2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Request>{}(a), std::hash<Request>{}(b));
    EXPECT_NE(a, Request::make("Device8,1", 3));
    // Comparing the whole dictionary also fails if another key is ever added to the written form.
    EXPECT_EQ(Coding::toValue(a), Value(Value::Dictionary{{"model", "Device8,1"}, {"colorCode", 2}}));
    EXPECT_EQ(Coding::fromValue<Request>(Coding::toValue(a)), a);
    // The colour code is required too: a request with only a model is refused.
    EXPECT_THROW(Coding::fromValue<Request>(Value(Value::Dictionary{{"model", "X"}})), Coding::DecodingError);
    EXPECT_EQ(a.description(), "PrefetchRequest(model: \"Device8,1\", colorCode: 2)");
}
