#pragma once

// The deny list's hash table: fixed 16-byte keys (peripheral UUID bytes) to
// non-zero 64-bit values, open addressing with linear probing, 64-bit FNV-1a
// over the key, capacity a power of two starting at 16 and doubling, never
// more than half full. Plain functions over an opaque table; not
// thread-safe (the central manager guards it with its lock). Lookups never
// allocate.
//
//   ht* table = ht_create();
//   ht_set(table, key, 42);
//   ht_get(table, key);      // 42; 0 for a key never written
//   ht_destroy(table);

#include <array>
#include <cstddef>
#include <cstdint>

namespace WexCore {

using ht_key = std::array<std::uint8_t, 16>;

struct ht_entry {
    ht_key key{};
    std::uint64_t value = 0;
    bool occupied = false;
};

struct ht;

struct hti {
    const std::uint8_t* key = nullptr;
    std::uint64_t value = 0;
    ht* table = nullptr;
    std::size_t index = 0;
};

// 64-bit FNV-1a of the 16 key bytes.
std::uint64_t ht_hash(const ht_key& key);

// A new empty table of capacity 16, or null when memory runs out.
ht* ht_create();
// Frees the table (null allowed).
void ht_destroy(ht* table);
// The stored value, or 0 when absent.
std::uint64_t ht_get(const ht* table, const ht_key& key);
// Writes the value (never 0) under the key, growing first when the table is
// half full (even when the key is present). The written slot, or null when
// the table could not grow (nothing written then).
ht_entry* ht_set(ht* table, const ht_key& key, std::uint64_t value);
// True when an entry was removed; later keys of its probe cluster stay
// reachable.
bool ht_remove(ht* table, const ht_key& key);
std::size_t ht_length(const ht* table);
std::size_t ht_capacity(const ht* table);
// An iterator before the first slot. The table must not change while it is used.
hti ht_iterator(ht* table);
// Moves to the next occupied slot: true with key and value set; false at the end.
bool ht_next(hti* iterator);

} // namespace WexCore
