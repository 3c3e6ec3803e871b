// Symbol records: variant traits of names, the keyed forms, the clean id that
// only decoding sets, availability against the running system, titles.

#include "SymbolFixtures.hpp"
#include "WexFoundation/Coding/tests/DecodingFailure.hpp"

#include "WexFoundation/Localization/Bundle.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

using namespace WexFoundation;
using namespace SymbolFixtures;
using Variant = WexSymbol::Variant;

namespace {

const char* const kSymbolJSON =
    R"({"id":"x.circle.fill","availability":{"iOS":"13.0.0","tvOS":"13.0.0","macOS":"11.0.0","watchOS":"6.0.0"},)"
    R"("categories":["shapes"],"keywords":["x.circle.fill","close"],"unknown":7})";

std::string withoutKey(std::string json, const std::string& keyAndValue) {
    const auto at = json.find(keyAndValue);
    EXPECT_NE(at, std::string::npos) << keyAndValue;
    json.erase(at, keyAndValue.size());
    return json;
}

} // namespace

TEST(WexSymbol, VariantTraitsComeFromTheComponentsAfterTheBaseName) {
    const struct {
        const char* id;
        std::set<Variant> traits;
    } cases[] = {
        {"circle", {}},  // a single component is the base name, even a variant word
        {"fill", {}},
        {"none", {}},
        {"circle.fill", {Variant::fill}},
        {"x.circle.fill", {Variant::circle, Variant::fill}},
        {"square.fill.on.square.fill", {Variant::fill, Variant::square}},
        {"mic.slash", {Variant::slash}},
        {"rectangle.rectangle", {Variant::rectangle}},
        {"a.none", {Variant::none}},
        {"plus.badge.on", {}},
        {"Circle.Fill", {}},
        {"heart.FILL", {}},
        {".fill", {Variant::fill}},  // an empty base name is still the base name
        {"a..slash.", {Variant::slash}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(madeInMemory({.id = c.id}).variantTraits(), c.traits) << c.id;
    }
}

TEST(WexSymbol, DecodingSetsTheCleanIDAndKeepsEveryField) {
    const auto decoded = Coding::fromJSON<WexSymbol>(std::string(kSymbolJSON));
    EXPECT_EQ(decoded.id, "x.circle.fill");
    EXPECT_EQ(decoded.cleanID(), "xcirclefill");
    EXPECT_FALSE(decoded.restriction);
    EXPECT_EQ(decoded.minOSVersion(), SoftwareVersion::literal("11.0.0"));
    EXPECT_EQ(decoded.availability.watchOS, SoftwareVersion::literal("6.0.0"));
    EXPECT_EQ(decoded.keywords, (std::vector<std::string>{"x.circle.fill", "close"}));
    EXPECT_EQ(symbol({.id = "a.b.c"}).cleanID(), "abc");
    EXPECT_EQ(symbol({.id = "heart"}).cleanID(), "heart");
}

TEST(WexSymbol, EncodingLeavesOutCleanIDAndAnAbsentRestriction) {
    const auto decoded = symbol({.id = "a.b"});
    const Value encoded = Coding::toValue(decoded);
    ASSERT_TRUE(encoded.dictionaryValue());
    EXPECT_FALSE(encoded.dictionaryValue()->contains("restriction"));
    EXPECT_FALSE(encoded.dictionaryValue()->contains("cleanID"));
    EXPECT_EQ(encoded.dictionaryValue()->size(), 4U);
    const auto restricted = symbol({.id = "a.b", .restriction = "Dovez only"});
    EXPECT_EQ(restricted.restriction, "Dovez only");
    EXPECT_EQ(Coding::toValue(restricted).dictionaryValue()->size(), 5U);
}

TEST(WexSymbol, AMissingRequiredKeyFailsDecoding) {
    for (const char* removed : {R"(,"watchOS":"6.0.0")", R"("iOS":"13.0.0",)", R"(,"keywords":["x.circle.fill","close"])",
                                R"(,"categories":["shapes"])"}) {
        const auto failure = decodingFailure<WexSymbol>(withoutKey(kSymbolJSON, removed));
        ASSERT_TRUE(failure) << removed;
        EXPECT_EQ(failure->kind(), Coding::DecodingError::Kind::keyNotFound) << removed;
    }
    const auto wrongType = decodingFailure<WexSymbol>(R"({"id":1,"availability":{},"categories":[],"keywords":[]})");
    ASSERT_TRUE(wrongType);
    EXPECT_EQ(wrongType->kind(), Coding::DecodingError::Kind::typeMismatch);
}

TEST(WexSymbol, ARecordMadeInMemoryDiffersFromItsDecodedForm) {
    const auto inMemory = madeInMemory({.id = "a.b"});
    EXPECT_TRUE(inMemory.cleanID().empty());
    const auto back = Coding::fromValue<WexSymbol>(Coding::toValue(inMemory));
    EXPECT_NE(back, inMemory);
    EXPECT_EQ(back.cleanID(), "ab");
    EXPECT_EQ(Coding::fromValue<WexSymbol>(Coding::toValue(back)), back);
}

TEST(WexSymbol, IsAvailableFromTheRunningSystemsVersionOn) {
    EXPECT_TRUE(symbol({.id = "a", .macOS = runningPlus(0)}).isAvailable());
    EXPECT_TRUE(symbol({.id = "a", .macOS = runningPlus(-1)}).isAvailable());
    EXPECT_FALSE(symbol({.id = "a", .macOS = runningPlus(1)}).isAvailable());
}

TEST(WexSymbolVariant, CodedAsItsRawTextAndRefusesOthers) {
    EXPECT_EQ(Coding::toJSON(std::vector{Variant::rectangle, Variant::none}), R"(["rectangle","none"])");
    EXPECT_EQ(Coding::fromJSON<std::vector<Variant>>(std::string(R"(["slash"])")), std::vector{Variant::slash});
    const auto failure = decodingFailure<std::vector<Variant>>(R"(["Fill"])");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Coding::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(kDeviceIconSymbolVariant, Variant::fill);
}

TEST(WexSymbolCategory, KeyedFormAndEqualityCoverTheSymbolsInOrder) {
    const auto a = symbol({.id = "a"});
    const auto b = symbol({.id = "b"});
    const auto category = SymbolFixtures::category("shapes", {a, b});
    const auto back = Coding::fromJSON<WexSymbolCategory>(Coding::toJSON(category));
    EXPECT_EQ(back, category);
    EXPECT_EQ(std::hash<WexSymbolCategory>{}(back), std::hash<WexSymbolCategory>{}(category));
    EXPECT_NE(SymbolFixtures::category("shapes", {b, a}), category);
    const auto failure = decodingFailure<WexSymbolCategory>(R"({"id":"x","symbols":[]})");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Coding::DecodingError::Kind::keyNotFound);
}

TEST(WexSymbolCategory, TitleWithoutTranslationIsTheID) {
    EXPECT_EQ(SymbolFixtures::category("nosuchcategory", {}).title(), "nosuchcategory");
    EXPECT_EQ(WexSymbolCategory::localizedName("arrows", std::nullopt, *Bundle::wexFoundation()), "arrows");
    EXPECT_EQ(WexSymbolCategory::localizedName("arrows", "SomeOtherTable", *Bundle::wexFoundation()), "arrows");
}

TEST(WexSymbolCategory, LocalizedNameReadsThePrefixedKeyOfTheNamedTable) {
    WexTesting::ScopedEnvironment environment;
    environment.set("LC_ALL", "C.UTF-8");
    environment.set("LANGUAGE", "de");
    const WexTesting::TemporaryFolder folder;
    const std::string table = "SymbolTitles" + std::to_string(getpid());
    const auto catalogues = folder.path() / "de" / "LC_MESSAGES";
    std::filesystem::create_directories(catalogues);
    std::ofstream(folder.path() / "titles.po")
        << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
        << "msgid \"sfsymbols-category-arrows\"\nmsgstr \"Pfeile\"\nmsgid \"arrows\"\nmsgstr \"Falsch\"\n";
    const std::string command = "msgfmt -o '" + (catalogues / (table + ".mo")).string() + "' '" +
                                (folder.path() / "titles.po").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto bundle = Bundle::make("SymbolBundle" + std::to_string(getpid()), folder.path());
    EXPECT_EQ(WexSymbolCategory::localizedName("arrows", table, *bundle), "Pfeile");
    EXPECT_EQ(WexSymbolCategory::localizedName("shapes", table, *bundle), "shapes");
    // The bundle's own domain has no such entry.
    EXPECT_EQ(WexSymbolCategory::localizedName("arrows", std::nullopt, *bundle), "arrows");
}
