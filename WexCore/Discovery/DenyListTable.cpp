#include "WexCore/Discovery/DenyListTable.hpp"

#include <utility>

namespace WexCore {

namespace {
constexpr std::size_t kInitialCapacity = 16;
} // namespace

std::uint64_t DenyListTable::hash(const Key& key) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const std::uint8_t byte : key) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

DenyListTable::DenyListTable() : slots_(kInitialCapacity) {}

std::size_t DenyListTable::probe(const Key& key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t index = static_cast<std::size_t>(hash(key) & mask);
    while (slots_[index].value != 0 && slots_[index].key != key) index = (index + 1) & mask;
    return index;
}

bool DenyListTable::place(const Key& key, std::uint64_t value) {
    Slot& slot = slots_[probe(key)];
    const bool added = slot.value == 0;
    slot = Slot{key, value};
    return added;
}

void DenyListTable::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    std::swap(old, slots_);
    for (const Slot& slot : old) {
        if (slot.value != 0) place(slot.key, slot.value);
    }
}

std::uint64_t DenyListTable::get(const Key& key) const { return slots_[probe(key)].value; }

void DenyListTable::set(const Key& key, std::uint64_t value) {
    if (value == 0) return;
    if (size_ >= slots_.size() / 2) grow();
    if (place(key, value)) ++size_;
}

bool DenyListTable::remove(const Key& key) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t index = probe(key);
    if (slots_[index].value == 0) return false;
    slots_[index] = Slot{};
    --size_;
    // Put the rest of the cluster back, so that no key is cut off from its home slot.
    for (index = (index + 1) & mask; slots_[index].value != 0; index = (index + 1) & mask) {
        const Slot moved = std::exchange(slots_[index], Slot{});
        place(moved.key, moved.value);
    }
    return true;
}

void DenyListTable::forEach(const std::function<void(const Key&, std::uint64_t)>& visit) const {
    for (const Slot& slot : slots_) {
        if (slot.value != 0) visit(slot.key, slot.value);
    }
}

} // namespace WexCore
