#include "WexCore/Discovery/ht.hpp"

#include <cassert>
#include <limits>
#include <new>

namespace WexCore {

struct ht {
    ht_entry* entries = nullptr;
    std::size_t capacity = 0;
    std::size_t length = 0;
};

namespace {

constexpr std::size_t htInitialCapacity = 16;

std::size_t htHomeSlot(const ht_key& key, std::size_t capacity) {
    return static_cast<std::size_t>(ht_hash(key) & (capacity - 1));
}

// The slot holding the key, or the first unoccupied slot of its probe.
std::size_t htProbe(const ht_entry* entries, std::size_t capacity, const ht_key& key) {
    std::size_t index = htHomeSlot(key, capacity);
    while (entries[index].occupied && entries[index].key != key) index = (index + 1) & (capacity - 1);
    return index;
}

// Writes into a slot array known to have room; true when a new slot was taken.
bool htPlace(ht_entry* entries, std::size_t capacity, const ht_key& key, std::uint64_t value, ht_entry** written) {
    const std::size_t index = htProbe(entries, capacity, key);
    ht_entry& slot = entries[index];
    const bool added = !slot.occupied;
    slot.key = key;
    slot.value = value;
    slot.occupied = true;
    if (written != nullptr) *written = &slot;
    return added;
}

bool htGrow(ht* table) {
    if (table->capacity > std::numeric_limits<std::size_t>::max() / 2 / sizeof(ht_entry)) return false;
    const std::size_t capacity = table->capacity * 2;
    auto* entries = new (std::nothrow) ht_entry[capacity]();
    if (entries == nullptr) return false;
    for (std::size_t index = 0; index < table->capacity; ++index) {
        const ht_entry& slot = table->entries[index];
        if (slot.occupied) htPlace(entries, capacity, slot.key, slot.value, nullptr);
    }
    delete[] table->entries;
    table->entries = entries;
    table->capacity = capacity;
    return true;
}

} // namespace

std::uint64_t ht_hash(const ht_key& key) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const std::uint8_t byte : key) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

ht* ht_create() {
    auto* table = new (std::nothrow) ht;
    if (table == nullptr) return nullptr;
    table->entries = new (std::nothrow) ht_entry[htInitialCapacity]();
    if (table->entries == nullptr) {
        delete table;
        return nullptr;
    }
    table->capacity = htInitialCapacity;
    return table;
}

void ht_destroy(ht* table) {
    if (table == nullptr) return;
    delete[] table->entries;
    delete table;
}

std::uint64_t ht_get(const ht* table, const ht_key& key) {
    const ht_entry& slot = table->entries[htProbe(table->entries, table->capacity, key)];
    return slot.occupied ? slot.value : 0;
}

ht_entry* ht_set(ht* table, const ht_key& key, std::uint64_t value) {
    assert(value != 0);
    if (value == 0) return nullptr;
    if (table->length >= table->capacity / 2 && !htGrow(table)) return nullptr;
    ht_entry* written = nullptr;
    if (htPlace(table->entries, table->capacity, key, value, &written)) ++table->length;
    return written;
}

bool ht_remove(ht* table, const ht_key& key) {
    const std::size_t mask = table->capacity - 1;
    std::size_t index = htProbe(table->entries, table->capacity, key);
    if (!table->entries[index].occupied) return false;
    table->entries[index] = ht_entry{};
    --table->length;
    // Put the rest of the cluster back, so that no key is cut off from its home slot.
    for (index = (index + 1) & mask; table->entries[index].occupied; index = (index + 1) & mask) {
        const ht_entry moved = table->entries[index];
        table->entries[index] = ht_entry{};
        htPlace(table->entries, table->capacity, moved.key, moved.value, nullptr);
    }
    return true;
}

std::size_t ht_length(const ht* table) { return table->length; }
std::size_t ht_capacity(const ht* table) { return table->capacity; }

hti ht_iterator(ht* table) { return hti{.table = table}; }

bool ht_next(hti* iterator) {
    ht* table = iterator->table;
    while (iterator->index < table->capacity) {
        const ht_entry& slot = table->entries[iterator->index++];
        if (slot.occupied) {
            iterator->key = slot.key.data();
            iterator->value = slot.value;
            return true;
        }
    }
    iterator->index = table->capacity;
    return false;
}

} // namespace WexCore
