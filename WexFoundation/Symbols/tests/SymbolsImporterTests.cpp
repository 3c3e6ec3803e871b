// The symbols importer over a tiny catalogue fixture (tests/fixtures/symbols/
// Tiny.app), copied to a temporary folder where a test changes it.

#include "SymbolFixtures.hpp"

#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValuePropertyList.hpp"
#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Symbols/WexSymbolsImporter.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace WexFoundation;
namespace fs = std::filesystem;
using LodoFoundation::SoftwareVersion;
using SymbolFixtures::ids;

namespace {

class SymbolsImporter : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(fs::path(WEXLO_TEST_FIXTURES) / "symbols" / "Tiny.app", app_, fs::copy_options::recursive);
    }

    fs::path glyphs(const std::string& file = {}) const {
        return app_ / "Contents" / "Resources" / "CoreGlyphs.bundle" / "Contents" / "Resources" / file;
    }

    void writePropertyList(const fs::path& path, const Value& value) const {
        const auto bytes = WexBase::ValuePropertyList::write(value, WexBase::PropertyListFormat::binary);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The import with what it wrote to standard error.
    std::pair<WexSymbolsImporter::Result, std::string> imported(bool includeLocTable = false) const {
        const WexSymbolsImporter importer(app_);
        ::testing::internal::CaptureStderr();
        try {
            auto result = importer.performImport(includeLocTable);
            return {std::move(result), ::testing::internal::GetCapturedStderr()};
        } catch (...) {
            ::testing::internal::GetCapturedStderr();
            throw;
        }
    }

    std::string initializerError() const {
        try {
            WexSymbolsImporter importer(app_);
        } catch (const WexSymbolsImporter::ImportError& error) {
            return error.errorDescription();
        }
        return "no error";
    }

    WexTesting::TemporaryFolder folder_;
    const fs::path app_ = folder_.path() / "Tiny.app";
};

} // namespace

TEST_F(SymbolsImporter, BuildsRecordsInOrderAndWarnsOfSymbolsWithoutAvailability) {
    const auto [result, errors] = imported();
    EXPECT_EQ(errors,
              "WARN: Couldn't find availability information for unknownname\n"
              "WARN: Couldn't find availability information for nowatch\n");
    EXPECT_EQ(result.stats, (WexSymbolsImporter::Stats{.symbolCount = 5, .categoryCount = 4}));
    ASSERT_EQ(result.categories.size(), 4U);
    const auto& all = result.categories[0];
    EXPECT_EQ(all.id, "all");
    EXPECT_EQ(all.iconName, "square.grid.2x2");
    // A name listed twice gives two records; every record, whatever its categories.
    EXPECT_EQ(ids(all.symbols), (std::vector<std::string>{"heart", "heart.fill", "lock", "arrow.up", "heart"}));

    const auto& heart = all.symbols[0];
    EXPECT_EQ(heart.keywords, (std::vector<std::string>{"heart", "love", "health"}));
    EXPECT_EQ(heart.categories, std::vector<std::string>{"health"});
    EXPECT_FALSE(heart.restriction);
    EXPECT_TRUE(heart.cleanID().empty());  // made in memory, not decoded
    EXPECT_EQ(heart.availability.watchOS, SoftwareVersion::literal("6.0"));
    const auto& lock = all.symbols[2];
    EXPECT_EQ(lock.restriction, "Only for \"locks\"");
    EXPECT_EQ(lock.keywords, std::vector<std::string>{"lock"});
    EXPECT_EQ(lock.minOSVersion(), SoftwareVersion::literal("11.0.1"));
    EXPECT_TRUE(all.symbols[3].categories.empty());

    EXPECT_EQ(result.categories[1].id, "health");
    EXPECT_EQ(ids(result.categories[1].symbols), (std::vector<std::string>{"heart", "heart.fill", "heart"}));
    EXPECT_EQ(ids(result.categories[2].symbols), std::vector<std::string>{"lock"});
    EXPECT_EQ(result.categories[3].id, "empty");  // no symbol: kept, empty
    EXPECT_TRUE(result.categories[3].symbols.empty());
    EXPECT_FALSE(result.locTable);
}

TEST_F(SymbolsImporter, LocTableKeepsOnlyCategoryTitleKeysOfTextMaps) {
    const auto [result, errors] = imported(true);
    ASSERT_TRUE(result.locTable);
    const auto& table = *result.locTable->dictionaryValue();
    EXPECT_EQ(table.keys(), (std::vector<std::string>{"LocProvenance", "en", "de", "mixed", "list"}));
    EXPECT_EQ(table.find("en")->dictionaryValue()->keys(),
              (std::vector<std::string>{"sfsymbols-category-health", "sfsymbols-category-all"}));
    EXPECT_EQ(*table.find("de")->dictionaryValue()->find("sfsymbols-category-health")->stringValue(), "Gesundheit");
    EXPECT_EQ(table.find("de")->dictionaryValue()->size(), 1U);
    // Passed on unchanged: the provenance, a map that is not all text, anything else.
    EXPECT_EQ(table.find("LocProvenance")->dictionaryValue()->size(), 2U);
    EXPECT_EQ(table.find("mixed")->dictionaryValue()->size(), 2U);
    EXPECT_TRUE(table.find("list")->arrayValue());
}

TEST_F(SymbolsImporter, LocTableMustBeAMapAndIsReadOnlyWhenAskedFor) {
    writePropertyList(app_ / "Contents" / "Resources" / "Localizable.loctable", Value(Value::Array{Value("x")}));
    EXPECT_NO_THROW(imported(false));
    try {
        imported(true);
        ADD_FAILURE() << "no error";
    } catch (const WexSymbolsImporter::ImportError& error) {
        EXPECT_EQ(error.errorDescription(),
                  "Invalid property list at " + (app_ / "Contents/Resources/Localizable.loctable").string());
    }
    std::ofstream(app_ / "Contents" / "Resources" / "Localizable.loctable") << "not a list";
    EXPECT_NO_THROW(imported(false));
    EXPECT_THROW(imported(true), WexBase::ValueFormatError);
}

TEST_F(SymbolsImporter, InitializerNamesWhatIsMissing) {
    fs::remove(app_ / "Contents" / "Resources" / "Localizable.loctable");
    EXPECT_EQ(initializerError(), "Couldn't find Localizable.loctable in bundle at " + app_.string());
    fs::remove(glyphs("symbol_restrictions.strings"));
    EXPECT_EQ(initializerError(), "Couldn't find symbol_restrictions.strings in bundle at " +
                                      (app_ / "Contents/Resources/CoreGlyphs.bundle").string());
    fs::remove(glyphs("categories.plist"));
    EXPECT_EQ(initializerError(), "Couldn't find categories.plist in bundle at " +
                                      (app_ / "Contents/Resources/CoreGlyphs.bundle").string());
    fs::remove_all(app_ / "Contents" / "Resources" / "CoreGlyphs.bundle");
    std::ofstream(app_ / "Contents" / "Resources" / "CoreGlyphs.bundle") << "a file";
    EXPECT_EQ(initializerError(),
              "Couldn't open CoreGlyphs bundle at " + (app_ / "Contents/Resources/CoreGlyphs.bundle").string());
    fs::remove(app_ / "Contents" / "Resources" / "CoreGlyphs.bundle");
    EXPECT_EQ(initializerError(), "Couldn't find CoreGlyphs bundle in resources for bundle at " + app_.string());
    fs::remove_all(app_);
    EXPECT_EQ(initializerError(), "Couldn't open bundle at " + app_.string());
}

TEST_F(SymbolsImporter, ABundleWithoutContentsFolderHoldsItsResourcesItself) {
    const fs::path flat = folder_.path() / "Flat";
    fs::create_directories(flat / "CoreGlyphs.bundle");
    fs::copy(glyphs(), flat / "CoreGlyphs.bundle", fs::copy_options::recursive);
    fs::copy(app_ / "Contents" / "Resources" / "Localizable.loctable", flat);
    ::testing::internal::CaptureStderr();
    const auto result = WexSymbolsImporter(flat).performImport(false);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.stats.symbolCount, 5);
}

TEST_F(SymbolsImporter, DecodingFailuresEndTheImport) {
    const auto fails = [&](const std::string& file, const Value& content) {
        const auto original = glyphs(file).string() + ".orig";
        fs::copy_file(glyphs(file), original);
        writePropertyList(glyphs(file), content);
        EXPECT_THROW(imported(), Coding::DecodingError) << file;
        fs::rename(original, glyphs(file));
    };
    fails("name_availability.plist", Value(Value::Dictionary{{"symbols", Value(Value::Dictionary{})}}));
    fails("symbol_order.plist", Value(Value::Array{Value(1)}));
    fails("symbol_search.plist", Value(Value::Dictionary{{"heart", Value("love")}}));
    fails("symbol_categories.plist", Value(Value::Array{}));
    fails("categories.plist", Value(Value::Array{Value(Value::Dictionary{{"key", Value(1)}})}));
    std::ofstream(glyphs("symbol_restrictions.strings")) << "\"lock\" = ;";
    EXPECT_THROW(imported(), WexBase::ValueFormatError);
    fs::remove(glyphs("symbol_order.plist"));
    fs::create_directory(glyphs("symbol_order.plist"));
    EXPECT_THROW(imported(), WexBase::Error);
}
