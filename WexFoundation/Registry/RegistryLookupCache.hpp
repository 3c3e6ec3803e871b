#pragma once

// One lookup cache of the device registry: answers remembered by key behind
// their own lock. Each cache is emptied as a whole when the stored values it
// derives from change; a lookup that scanned values read before such a change
// must not put its (stale) answer back afterwards, so every insertion names
// the generation of the registry's values it was computed from and is
// dropped when the registry has moved on.
//
//   const auto generation = registry.cacheGeneration();   // before reading the values
//   ... scan ...
//   cache.insert(key, answer, generation, registry.cacheGeneration);

#include "WexFoundation/Concurrency/ThreadSafe.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace WexFoundation {

template <class Key, class Answer>
class RegistryLookupCache {
public:
    std::optional<Answer> find(const Key& key) const {
        return entries_.withLock([&](const std::map<Key, Answer>& entries) -> std::optional<Answer> {
            const auto found = entries.find(key);
            if (found == entries.end()) return std::nullopt;
            return found->second;
        });
    }

    // Remembers the answer unless `current` has moved past `generation`.
    void insert(const Key& key, Answer answer, std::uint64_t generation, const std::atomic<std::uint64_t>& current) const {
        entries_.withLock([&](std::map<Key, Answer>& entries) {
            if (current.load() == generation) entries.insert_or_assign(key, std::move(answer));
        });
    }

    void erase(const Key& key) const {
        entries_.withLock([&](std::map<Key, Answer>& entries) { entries.erase(key); });
    }

    // Called after the registry's generation has moved on.
    void clear() const { entries_.setValue({}); }

    std::size_t size() const {
        return entries_.withLock([](const std::map<Key, Answer>& entries) { return entries.size(); });
    }

private:
    ThreadSafe<std::map<Key, Answer>> entries_;
};

} // namespace WexFoundation
