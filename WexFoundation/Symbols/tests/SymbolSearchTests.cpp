// Symbol search: the seven conditions of the match test in order, the three
// ways to build a query, and the flat, grouped and static searches.

#include "SymbolFixtures.hpp"

#include "WexFoundation/Symbols/WexSymbolsDatabase.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using namespace WexFoundation;
using namespace SymbolFixtures;
using Query = WexSymbolsDatabase::Query;
using Variant = WexSymbol::Variant;

namespace {

// No term, restricted kept, no version, no lists: matches everything.
Query everything() { return Query::fromMinOSVersion(std::nullopt, {}, {}, true); }

std::vector<std::string> ids(const std::vector<WexSymbolCategory>& categories) {
    std::vector<std::string> result;
    for (const auto& category : categories) result.push_back(category.id);
    return result;
}

std::shared_ptr<const WexSymbolsDatabase> databaseOf(const std::vector<WexSymbolCategory>& categories) {
    const WexTesting::TemporaryFolder folder;
    WexSymbolsDatabase::write(categories, folder.path() / "db", WexSymbolsDatabase::Format::bplist,
                              WexSymbolsCompressionAlgorithm::none);
    return WexSymbolsDatabase::load(folder.path() / "db", WexSymbolsDatabase::Format::bplist,
                                    WexSymbolsCompressionAlgorithm::none);
}

} // namespace

TEST(SymbolQuery, TermMatchesAKeywordExactlyOrTheCleanIDAsASubstring) {
    const auto arrow = symbol({.id = "square.and.arrow.up", .keywords = {"square.and.arrow.up", "share"}});
    const auto capitalKeyword = symbol({.id = "love", .keywords = {"Heart"}});
    const auto heart = symbol({.id = "suit", .keywords = {"heart"}});
    const auto emptyKeyword = symbol({.id = "blank", .keywords = {"", "blank"}});
    const auto inMemory = madeInMemory({.id = "bolt.fill", .keywords = {"bolt.fill", "lightning"}});
    const struct {
        const char* term;
        const WexSymbol& symbol;
        bool matches;
    } cases[] = {
        {"Heart", heart, true},                  // the term is lower-cased, keywords are not
        {"Heart", capitalKeyword, false},
        {"andarrow", arrow, true},               // substring of the clean id
        {"SQUARE", arrow, true},
        {"square.and", arrow, false},            // the term keeps its dot
        {"square.and.arrow.up", arrow, true},    // but equals a keyword
        {"shar", arrow, false},                  // keywords are compared whole
        {"share", arrow, true},
        {"", arrow, false},                      // an empty term is in no text
        {"", emptyKeyword, true},
        {"lightning", inMemory, true},           // records made in memory: keywords only
        {"bolt", inMemory, false},
        {"ÄRROW", symbol({.id = "ärrow"}), true}, // Unicode lower-casing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Query::fromMinOSVersion(std::nullopt, {}, {}, true).matches(c.symbol), true) << "no term";
        auto query = everything();
        query.searchTerm = c.term;
        EXPECT_EQ(query.matches(c.symbol), c.matches) << c.term << " / " << c.symbol.id;
    }
}

TEST(SymbolQuery, FiltersOnRestrictionVersionCategoriesAndVariants) {
    const auto restricted = symbol({.id = "r", .restriction = ""});
    const auto arrows = symbol({.id = "a", .categories = {"arrows"}});
    const auto arrowsShapes = symbol({.id = "b", .categories = {"arrows", "shapes"}});
    const auto shapesArrows = symbol({.id = "b2", .categories = {"shapes", "arrows", "arrows"}});
    const auto shapes = symbol({.id = "s", .categories = {"shapes"}});
    const auto none = symbol({.id = "n"});
    const auto v1350 = symbol({.id = "v", .macOS = SoftwareVersion::literal("13.5.0")});
    const auto v1400 = symbol({.id = "v", .macOS = SoftwareVersion::literal("14.0.0")});
    const auto v1401 = symbol({.id = "v", .macOS = SoftwareVersion::literal("14.0.1")});
    const auto circleFill = symbol({.id = "x.circle.fill"});
    const auto slash = symbol({.id = "mic.slash"});
    const auto plain = symbol({.id = "mic"});

    const auto with = [](auto change) {
        auto query = everything();
        change(query);
        return query;
    };
    const auto noRestricted = with([](Query& q) { q.includeRestrictedSymbols = false; });
    const auto upTo14 = with([](Query& q) { q.minOSVersion = SoftwareVersion::literal("14.0.0"); });
    const auto notArrows = with([](Query& q) { q.excludeCategories = {"arrows"}; });
    const auto notArrowsShapes = with([](Query& q) { q.excludeCategories = {"arrows", "shapes"}; });
    const auto inArrowsShapes = with([](Query& q) { q.includeCategories = {"arrows", "shapes"}; });
    const auto noFill = with([](Query& q) { q.excludeVariants = {Variant::fill, Variant::square}; });
    const auto slashOrCircle = with([](Query& q) { q.includeVariants = {Variant::slash, Variant::circle}; });
    const struct {
        const char* name;
        const Query& query;
        const WexSymbol& symbol;
        bool matches;
    } cases[] = {
        {"restricted, any text", noRestricted, restricted, false},
        {"unrestricted", noRestricted, none, true},
        {"older", upTo14, v1350, true},
        {"equal", upTo14, v1400, true},
        {"newer by a patch", upTo14, v1401, false},
        {"exactly the excluded set", notArrows, arrows, false},
        {"also another category", notArrows, arrowsShapes, true},
        {"no categories", notArrows, none, true},
        {"both excluded", notArrowsShapes, arrowsShapes, false},
        {"both excluded, repeated, any order", notArrowsShapes, shapesArrows, false},
        {"only some excluded", notArrowsShapes, arrows, true},
        {"one of the included", inArrowsShapes, shapes, true},
        {"no categories, included wanted", inArrowsShapes, none, false},
        {"an excluded variant", noFill, circleFill, false},
        {"no excluded variant", noFill, slash, true},
        {"an included variant", slashOrCircle, circleFill, true},
        {"no variant, included wanted", slashOrCircle, plain, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.query.matches(c.symbol), c.matches) << c.name;
}

TEST(SymbolQuery, ConditionsApplyInOrderWhateverTheTerm) {
    // A term that matches cannot bring back a symbol an earlier condition left out.
    const auto newer = symbol({.id = "heart", .macOS = runningPlus(1)});
    const auto restricted = symbol({.id = "heart", .restriction = "x"});
    const auto literal = Query::fromStringLiteral("heart");
    EXPECT_FALSE(literal.matches(newer));
    EXPECT_TRUE(literal.matches(restricted));
    EXPECT_TRUE(literal.matches(symbol({.id = "heart", .macOS = runningPlus(0)})));
}

TEST(SymbolQuery, ThreeWaysToBuildAQuery) {
    const auto full = Query::make("Term", false, false, {"b", "a", "b"}, {"c"}, {Variant::fill}, {Variant::slash});
    EXPECT_EQ(full.searchTerm, "Term");
    EXPECT_FALSE(full.includeRestrictedSymbols);
    EXPECT_EQ(full.minOSVersion, SoftwareVersion::currentOS());
    EXPECT_EQ(full.excludeCategories, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(full.includeCategories, std::vector<std::string>{"c"});
    EXPECT_EQ(full.excludeVariants, std::vector{Variant::fill});
    EXPECT_EQ(full.includeVariants, std::vector{Variant::slash});
    EXPECT_FALSE(Query::make(std::nullopt, true, true).minOSVersion);

    const auto versioned = Query::fromMinOSVersion(SoftwareVersion::literal("12.0"), {Variant::fill}, {}, true);
    EXPECT_FALSE(versioned.searchTerm);
    EXPECT_TRUE(versioned.includeRestrictedSymbols);
    EXPECT_EQ(versioned.minOSVersion, SoftwareVersion::literal("12.0"));
    EXPECT_TRUE(versioned.excludeCategories.empty() && versioned.includeCategories.empty());

    const auto literal = Query::fromStringLiteral("heart");
    EXPECT_EQ(literal, Query::make("heart", true, false));
    EXPECT_EQ(std::hash<Query>{}(literal), std::hash<Query>{}(Query::make("heart", true, false)));
    EXPECT_NE(literal, Query::make("heart", true, true));
    EXPECT_NE(literal, Query::make("Heart", true, false));
}

TEST(SymbolSearch, FlatSearchRunsOverAllSymbolsInOrder) {
    const auto database = databaseOf({
        category("all", {symbol({.id = "b.fill", .restriction = "x"}), symbol({.id = "a", .macOS = runningPlus(1)}),
                         symbol({.id = "c.fill"})}),
        category("other", {symbol({.id = "only.here"})}),
    });
    EXPECT_EQ(database->searchSymbols(everything()), database->allSymbols());
    EXPECT_EQ(ids(database->searchSymbols(Query::fromStringLiteral("fill"))),
              (std::vector<std::string>{"b.fill", "c.fill"}));
    EXPECT_EQ(ids(database->searchSymbols(Query::make(std::nullopt, false, true))),
              (std::vector<std::string>{"a", "c.fill"}));
    EXPECT_TRUE(database->searchSymbols(Query::fromStringLiteral("onlyhere")).empty());
}

TEST(SymbolSearch, GroupedSearchDropsExcludedCategoriesAndKeepsEmptyGroups) {
    const auto a = symbol({.id = "a", .categories = {"arrows"}});
    const auto s = symbol({.id = "s", .categories = {"shapes"}});
    const auto database = databaseOf({category("arrows", {a}), category("all", {a, s}), category("shapes", {s})});

    const auto term = Query::fromStringLiteral("s");
    const auto grouped = database->searchGroupedSymbols(std::nullopt, term);
    EXPECT_EQ(ids(grouped), (std::vector<std::string>{"arrows", "all", "shapes"}));
    EXPECT_TRUE(grouped[0].symbols.empty());
    EXPECT_EQ(ids(grouped[1].symbols), std::vector<std::string>{"s"});
    EXPECT_EQ(grouped[1].iconName, "square");

    auto withoutAll = everything();
    withoutAll.excludeCategories = {"all"};
    EXPECT_EQ(ids(database->searchGroupedSymbols(std::nullopt, withoutAll)),
              (std::vector<std::string>{"arrows", "shapes"}));
    // A given list replaces the database's; an empty one gives nothing.
    const auto given = std::vector{category("mine", {s}), category("all", {a})};
    EXPECT_EQ(ids(database->searchGroupedSymbols(given, withoutAll)), std::vector<std::string>{"mine"});
    EXPECT_TRUE(database->searchGroupedSymbols(std::vector<WexSymbolCategory>{}, everything()).empty());
}

TEST(SymbolSearch, StaticFilterKeepsExcludedCategoriesButFiltersTheirSymbols) {
    const auto a = symbol({.id = "a", .categories = {"arrows"}});
    const auto b = symbol({.id = "b", .categories = {"arrows", "shapes"}});
    auto query = everything();
    query.excludeCategories = {"arrows"};
    const auto filtered = WexSymbolsDatabase::filterSymbols({category("arrows", {a, b}), category("e", {})}, query);
    EXPECT_EQ(ids(filtered), (std::vector<std::string>{"arrows", "e"}));
    EXPECT_EQ(ids(filtered[0].symbols), std::vector<std::string>{"b"});
    EXPECT_TRUE(filtered[1].symbols.empty());
}
