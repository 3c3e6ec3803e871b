#include "WexCore/Discovery/ht.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace WexCore;

namespace {

ht_key denyTableKey(std::uint32_t n) {
    ht_key key{};
    for (int i = 0; i < 4; ++i) key[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    key[15] = 0xA5;
    return key;
}

struct DenyTable {
    ht* table = ht_create();
    ~DenyTable() { ht_destroy(table); }
};

// Keys whose home slot in a table of `capacity` slots is `slot`.
std::vector<ht_key> keysWithHomeSlot(std::size_t slot, std::size_t capacity, std::size_t count) {
    std::vector<ht_key> keys;
    for (std::uint32_t n = 0; keys.size() < count; ++n) {
        const ht_key key = denyTableKey(n);
        if ((ht_hash(key) & (capacity - 1)) == slot) keys.push_back(key);
    }
    return keys;
}

} // namespace

TEST(DenyListTable, HashIsSixtyFourBitFnv1aOverTheSixteenBytes) {
    // FNV-1a of sixteen zero bytes, worked out by hand from the offset basis and prime.
    std::uint64_t expected = 0xcbf29ce484222325ULL;
    for (int i = 0; i < 16; ++i) expected *= 0x100000001b3ULL;
    EXPECT_EQ(ht_hash(ht_key{}), expected);
    EXPECT_NE(ht_hash(denyTableKey(1)), ht_hash(denyTableKey(2)));
}

TEST(DenyListTable, GetSetRemoveAndNeverWrittenKeys) {
    DenyTable t;
    EXPECT_EQ(ht_get(t.table, denyTableKey(7)), 0u);
    ASSERT_NE(ht_set(t.table, denyTableKey(7), 70), nullptr);
    ASSERT_NE(ht_set(t.table, denyTableKey(8), 80), nullptr);
    EXPECT_EQ(ht_get(t.table, denyTableKey(7)), 70u);
    ht_set(t.table, denyTableKey(7), 71);
    EXPECT_EQ(ht_get(t.table, denyTableKey(7)), 71u);
    EXPECT_EQ(ht_length(t.table), 2u);
    EXPECT_TRUE(ht_remove(t.table, denyTableKey(7)));
    EXPECT_FALSE(ht_remove(t.table, denyTableKey(7)));
    EXPECT_EQ(ht_get(t.table, denyTableKey(7)), 0u);
    EXPECT_EQ(ht_length(t.table), 1u);
}

TEST(DenyListTable, GrowsAtHalfFullEvenWhenTheKeyIsPresent) {
    DenyTable t;
    EXPECT_EQ(ht_capacity(t.table), 16u);
    for (std::uint32_t n = 0; n < 8; ++n) ht_set(t.table, denyTableKey(n), n + 1);
    EXPECT_EQ(ht_capacity(t.table), 16u);
    // Length 8 = capacity / 2: rewriting a present key still doubles.
    ht_set(t.table, denyTableKey(0), 99);
    EXPECT_EQ(ht_capacity(t.table), 32u);
    EXPECT_EQ(ht_length(t.table), 8u);
    for (std::uint32_t n = 1; n < 8; ++n) EXPECT_EQ(ht_get(t.table, denyTableKey(n)), n + 1);
    EXPECT_EQ(ht_get(t.table, denyTableKey(0)), 99u);
}

TEST(DenyListTable, RemovalInsideAProbeClusterKeepsEveryOtherKeyReachable) {
    DenyTable t;
    // Five keys sharing home slot 15 wrap around to slots 0..3; removing any
    // one of them must leave the others findable.
    const auto cluster = keysWithHomeSlot(15, 16, 5);
    for (std::size_t removed = 0; removed < cluster.size(); ++removed) {
        DenyTable each;
        for (std::size_t i = 0; i < cluster.size(); ++i) ht_set(each.table, cluster[i], i + 1);
        ASSERT_EQ(ht_capacity(each.table), 16u);
        ASSERT_TRUE(ht_remove(each.table, cluster[removed]));
        for (std::size_t i = 0; i < cluster.size(); ++i) {
            EXPECT_EQ(ht_get(each.table, cluster[i]), i == removed ? 0u : i + 1) << "removed " << removed << " key " << i;
        }
    }
}

TEST(DenyListTable, IteratorVisitsEveryEntryOnce) {
    DenyTable t;
    for (std::uint32_t n = 0; n < 100; ++n) ht_set(t.table, denyTableKey(n), n + 1);
    std::set<std::uint64_t> seen;
    hti iterator = ht_iterator(t.table);
    while (ht_next(&iterator)) EXPECT_TRUE(seen.insert(iterator.value).second);
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_FALSE(ht_next(&iterator));
    EXPECT_LE(ht_length(t.table) * 2, ht_capacity(t.table));
}
