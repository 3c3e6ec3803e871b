/*
 * Tests a hash table from sixteen-byte keys to 64-bit values: its hash, basic operations, growth,
 * removal among colliding keys and iteration. One helper turns a number into a key, and the other
 * searches such keys for those that start at a chosen slot, so that collisions can be forced.
 * Since 0 means absent, the tests that fill a table store n + 1 for key n. Each test builds its
 * own tables, so no order between them matters.
 */
#include "WexCore/Discovery/DenyListTable.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace WexCore;

namespace {

// Puts n into bytes 0 to 3, lowest byte first, so different numbers give different keys: 0x0102
// gives key[0] = 2 and key[1] = 1.
DenyListTable::Key denyTableKey(std::uint32_t n) {
    DenyListTable::Key key{};
    for (int i = 0; i < 4; ++i) key[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    key[15] = 0xA5;
    return key;
}

// Keys whose home slot in a table of `capacity` slots is `slot`.
std::vector<DenyListTable::Key> keysWithHomeSlot(std::size_t slot, std::size_t capacity, std::size_t count) {
    std::vector<DenyListTable::Key> keys;
    for (std::uint32_t n = 0; keys.size() < count; ++n) {
        const DenyListTable::Key key = denyTableKey(n);
        // The mask stands for a modulo only when capacity is a power of two; with 16 it keeps the
        // low four bits. slot must be below capacity, or no key matches and the loop does not end.
        if ((DenyListTable::hash(key) & (capacity - 1)) == slot) keys.push_back(key);
    }
    return keys;
}

} // namespace

TEST(DenyListTable, HashIsSixtyFourBitFnv1aOverTheSixteenBytes) {
    // FNV-1a of sixteen zero bytes, worked out by hand from the offset basis and prime.
    std::uint64_t expected = 0xcbf29ce484222325ULL;
    // XOR with a zero byte changes nothing, so each of the sixteen rounds reduces to the
    // multiplication, wrapping at 64 bits.
    for (int i = 0; i < 16; ++i) expected *= 0x100000001b3ULL;
    EXPECT_EQ(DenyListTable::hash(DenyListTable::Key{}), expected);
    EXPECT_NE(DenyListTable::hash(denyTableKey(1)), DenyListTable::hash(denyTableKey(2)));
}

TEST(DenyListTable, GetSetRemoveAndNeverWrittenKeys) {
    DenyListTable t;
    EXPECT_EQ(t.get(denyTableKey(7)), 0u);
    t.set(denyTableKey(7), 70);
    t.set(denyTableKey(8), 80);
    t.set(denyTableKey(9), 0); // never stored: 0 means absent
    EXPECT_EQ(t.size(), 2u);
    EXPECT_EQ(t.get(denyTableKey(7)), 70u);
    t.set(denyTableKey(7), 71);
    EXPECT_EQ(t.get(denyTableKey(7)), 71u);
    EXPECT_EQ(t.size(), 2u);
    EXPECT_TRUE(t.remove(denyTableKey(7)));
    EXPECT_FALSE(t.remove(denyTableKey(7)));
    EXPECT_EQ(t.get(denyTableKey(7)), 0u);
    EXPECT_EQ(t.size(), 1u);
}

TEST(DenyListTable, GrowsAtHalfFullEvenWhenTheKeyIsPresent) {
    DenyListTable t;
    EXPECT_EQ(t.capacity(), 16u);
    // The eighth call finds seven entries, still under half of 16, so the capacity stays.
    for (std::uint32_t n = 0; n < 8; ++n) t.set(denyTableKey(n), n + 1);
    EXPECT_EQ(t.capacity(), 16u);
    // Length 8 = capacity / 2: rewriting a present key still doubles.
    t.set(denyTableKey(0), 99);
    EXPECT_EQ(t.capacity(), 32u);
    EXPECT_EQ(t.size(), 8u);
    for (std::uint32_t n = 1; n < 8; ++n) EXPECT_EQ(t.get(denyTableKey(n)), n + 1);
    EXPECT_EQ(t.get(denyTableKey(0)), 99u);
}

TEST(DenyListTable, RemovalInsideAProbeClusterKeepsEveryOtherKeyReachable) {
    DenyListTable t;
    // Five keys sharing home slot 15 wrap around to slots 0..3; removing any
    // one of them must leave the others findable.
    const auto cluster = keysWithHomeSlot(15, 16, 5);
    for (std::size_t removed = 0; removed < cluster.size(); ++removed) {
        DenyListTable each;
        for (std::size_t i = 0; i < cluster.size(); ++i) each.set(cluster[i], i + 1);
        // The home slots were computed for 16 slots, so the cluster exists only while the table
        // has not grown; five entries stay below the limit of eight.
        ASSERT_EQ(each.capacity(), 16u);
        ASSERT_TRUE(each.remove(cluster[removed]));
        for (std::size_t i = 0; i < cluster.size(); ++i) {
            // Merely emptying a slot would cut the probe path to keys stored after it, and their
            // lookups would give 0.
            EXPECT_EQ(each.get(cluster[i]), i == removed ? 0u : i + 1) << "removed " << removed << " key " << i;
        }
    }
}

TEST(DenyListTable, ForEachVisitsEveryEntryOnceWithItsKey) {
    DenyListTable t;
    for (std::uint32_t n = 0; n < 100; ++n) t.set(denyTableKey(n), n + 1);
    std::set<std::uint64_t> seen;
    t.forEach([&](const DenyListTable::Key& key, std::uint64_t value) {
        // insert reports false for a value seen before, which catches a double visit.
        EXPECT_TRUE(seen.insert(value).second);
        EXPECT_EQ(key, denyTableKey(static_cast<std::uint32_t>(value - 1)));
    });
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_LE(t.size() * 2, t.capacity());
}
