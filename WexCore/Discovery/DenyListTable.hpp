#pragma once

// The deny list's hash table: fixed 16-byte keys (peripheral UUID bytes) to
// non-zero 64-bit values, open addressing with linear probing, 64-bit FNV-1a
// over the key, capacity a power of two starting at 16 and doubling, never
// more than half full. It owns its slots; it is not thread-safe (the central
// manager guards it with its lock). Lookups never allocate.
//
//   DenyListTable table;
//   table.set(key, 42);
//   table.get(key);      // 42; 0 for a key never written

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace WexCore {

class DenyListTable {
public:
    using Key = std::array<std::uint8_t, 16>;

    // 64-bit FNV-1a of the 16 key bytes.
    static std::uint64_t hash(const Key& key);

    DenyListTable();

    // The stored value, or 0 when absent.
    std::uint64_t get(const Key& key) const;
    // Writes the value (never 0: ignored) under the key, growing first when
    // the table is half full (even when the key is present).
    void set(const Key& key, std::uint64_t value);
    // True when an entry was removed; later keys of its probe cluster stay reachable.
    bool remove(const Key& key);
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return slots_.size(); }
    // Calls visit with each entry, in slot order.
    void forEach(const std::function<void(const Key&, std::uint64_t)>& visit) const;

private:
    struct Slot {
        Key key{};
        std::uint64_t value = 0; // 0: unoccupied
    };

    // The slot holding the key, or the first unoccupied slot of its probe.
    std::size_t probe(const Key& key) const;
    // Writes into a table known to have room; true when a new slot was taken.
    bool place(const Key& key, std::uint64_t value);
    void grow();

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

} // namespace WexCore
