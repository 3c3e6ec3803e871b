// AssetManifest::asset(matching:) as one table: each row a catalogue, a query
// and the entry expected (by its position in the catalogue) or none.

#include "WexCore/DeviceAssets/AssetManifest.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace WexCore;

namespace {

// The defaults for model and colour equal those of matchingQuery, so an entry built from a
// generation alone differs from the query in nothing but that generation. Fields not set here keep
// the defaults of SharingDeviceAsset, and a row that needs another value adds it through
// matchingWith.
SharingDeviceAsset matchingEntry(std::int64_t generation, std::string model = "Device8,1", std::int64_t color = 1) {
    SharingDeviceAsset asset;
    asset.compatibilityVersion = generation;
    asset.model = std::move(model);
    asset.color = color;
    return asset;
}

// The asset comes in by value, so the change works on a copy and the result can stand directly in
// a table row. Which of the two matchingWith templates runs depends on the type of the first
// argument.
template <class F>
SharingDeviceAsset matchingWith(SharingDeviceAsset asset, F change) {
    change(asset);
    return asset;
}

// Generation 2 is the usual question because it leaves room on both sides: entries of generation 1
// are older but acceptable, entries of generation 3 are too new.
AssetQuery matchingQuery(std::int64_t generation = 2, std::string model = "Device8,1", std::int64_t color = 1) {
    AssetQuery q;
    q.compatibilityVersion = generation;
    q.model = std::move(model);
    q.color = color;
    return q;
}

template <class F>
AssetQuery matchingWith(AssetQuery q, F change) {
    change(q);
    return q;
}

// One row of the table. The order of the catalogue is part of the case, since some rows turn on
// which of two equally good entries comes first.
struct MatchingCase {
    const char* name;
    std::vector<SharingDeviceAsset> catalogue;
    AssetQuery query;
    // A zero-based position in the catalogue, not a generation. With generations 1, 3, 2 and a
    // query for 2, the expected value 2 is the third entry.
    std::optional<std::size_t> expected;
};

} // namespace

TEST(AssetMatching, BestFittingEntryOrNone) {
    const auto engagement = [](SharingDeviceAsset& a) { a.isForEngagement = true; };
    const auto prefetched = [](SharingDeviceAsset& a) { a.shouldPrefetch = true; };
    // glass and housing return a change that holds its colour by value, so glass(4) can be passed
    // on after the outer call has ended.
    const auto glass = [](std::int64_t c) { return [c](SharingDeviceAsset& a) { a.coverGlassColor = c; }; };
    const auto housing = [](std::int64_t c) { return [c](SharingDeviceAsset& a) { a.housingColor = c; }; };
    // Most rejecting rows differ from a matching pair in one property, so a failure points at one
    // rule. Where a later entry is expected, the earlier one would win on generation or position
    // if the rule under test were dropped: the plain generation 2 entry, for example, must lose to
    // the generation 1 engagement entry.
    const std::vector<MatchingCase> cases = {
        {"generation asked for among 1, 2 and 3",
         {matchingEntry(1), matchingEntry(3), matchingEntry(2)},
         matchingQuery(2),
         2},
        {"highest accepted generation when the asked one is missing",
         {matchingEntry(1), matchingEntry(3)},
         matchingQuery(2),
         0},
        {"only newer generations", {matchingEntry(3)}, matchingQuery(2), std::nullopt},
        {"earlier of one generation", {matchingEntry(2), matchingEntry(2), matchingEntry(1)}, matchingQuery(2), 0},
        {"model in another letter case", {matchingEntry(2, "device8,1")}, matchingQuery(2, "DEVICE8,1"), 0},
        {"model with -v2", {matchingEntry(2, "Device8,1-v2")}, matchingQuery(2), 0},
        {"model with -V2", {matchingEntry(2, "Device8,1-V2")}, matchingQuery(2), 0},
        {"model with another suffix",
         {matchingEntry(2, "Device8,1-v3"), matchingEntry(2, "Device8,1v2")},
         matchingQuery(2),
         std::nullopt},
        {"query with -v2 against a plain entry", {matchingEntry(2)}, matchingQuery(2, "Device8,1-v2"), std::nullopt},
        {"model prefix only", {matchingEntry(2, "Device8")}, matchingQuery(2), std::nullopt},
        {"other colour", {matchingEntry(2, "Device8,1", 2)}, matchingQuery(2), std::nullopt},
        {"colour chooses", {matchingEntry(2, "Device8,1", 2), matchingEntry(2, "Device8,1", 1)}, matchingQuery(2), 1},
        {"no engagement entry for ordinary artwork",
         {matchingWith(matchingEntry(2), engagement), matchingEntry(1)},
         matchingQuery(2),
         1},
        {"engagement entry for engagement artwork",
         {matchingEntry(2), matchingWith(matchingEntry(1), engagement)},
         matchingWith(matchingQuery(2), [](AssetQuery& q) { q.isForEngagement = true; }),
         1},
        {"any prefetch flag when the query names none",
         {matchingWith(matchingEntry(2), prefetched)},
         matchingQuery(2),
         0},
        {"prefetch false skips flagged entries",
         {matchingWith(matchingEntry(2), prefetched), matchingEntry(1)},
         matchingWith(matchingQuery(2), [](AssetQuery& q) { q.shouldPrefetch = false; }),
         1},
        {"prefetch true takes flagged entries",
         {matchingEntry(2), matchingWith(matchingEntry(1), prefetched)},
         matchingWith(matchingQuery(2), [](AssetQuery& q) { q.shouldPrefetch = true; }),
         1},
        {"any cover glass when the query names none",
         {matchingWith(matchingEntry(2), glass(4)), matchingEntry(2)},
         matchingQuery(2),
         0},
        {"cover glass asked for",
         {matchingEntry(2), matchingWith(matchingEntry(2), glass(3)), matchingWith(matchingEntry(2), glass(4))},
         matchingWith(matchingQuery(2), [](AssetQuery& q) { q.coverGlassColor = 4; }),
         2},
        {"cover glass asked of entries without",
         {matchingEntry(2)},
         matchingWith(matchingQuery(2), [](AssetQuery& q) { q.coverGlassColor = 4; }),
         std::nullopt},
        {"housing asked for",
         {matchingEntry(2), matchingWith(matchingEntry(1), housing(6))},
         matchingWith(matchingQuery(2), [](AssetQuery& q) { q.housingColor = 6; }),
         1},
        {"legacy flag and variant take no part",
         {matchingWith(matchingEntry(2), [](SharingDeviceAsset& a) { a.isLegacy = true; }),
          matchingWith(matchingEntry(2), [](SharingDeviceAsset& a) { a.variantName = "Mini"; })},
         matchingQuery(2),
         0},
        {"empty catalogue", {}, matchingQuery(2), std::nullopt},
    };
    for (const auto& c : cases) {
        // Each entry's address names its position, so equal neighbours are told apart.
        std::vector<SharingDeviceAsset> entries = c.catalogue;
        // The addresses have to be set before the manifest is built from the entries, because the
        // comparison below includes them. Without them the two generation 2 entries in the row
        // about the earlier one would be equal, and returning the wrong one would pass.
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i].url = "https://assets.example.org/" + std::to_string(i);
        const auto found = AssetManifest(entries).asset(c.query);
        if (!c.expected) {
            // The address is read only if something was found, as the message is also built when
            // the expectation fails and must not dereference an empty result.
            EXPECT_FALSE(found) << c.name << ": " << (found ? found->url : "");
            continue;
        }
        // A missing result ends the whole test here and later rows do not run, because the next
        // line dereferences it. A wrong entry is merely recorded and the loop goes on.
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(*found, entries[*c.expected]) << c.name << ": " << found->url;
    }
}
