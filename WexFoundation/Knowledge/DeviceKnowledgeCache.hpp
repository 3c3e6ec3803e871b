#pragma once

// The device knowledge manager's memo of lookups. Its state is read and
// written only under its lock (withLock); the lock is never held while the
// manager consults its map or while a memoised value is being built.
// Memos are never emptied while their manager lives.
//
//   cache.withLock([&](DeviceKnowledgeCache::State& state) { return state.mobileDeviceClasses.count(raw) != 0; });

#include "WexFoundation/Concurrency/ThreadSafe.hpp"
#include "WexFoundation/Device/MobileDeviceClass.hpp"
#include "WexFoundation/Knowledge/HeadsetProperties.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace WexFoundation {

class DeviceKnowledgeCache {
public:
    struct State {
        // Built classes by raw value (MobileDeviceClass).
        std::map<std::string, MobileDeviceClass> mobileDeviceClasses;
        // Catalogue answers by product identifier, absent answers included.
        std::map<std::int64_t, std::optional<HeadsetProperties>> headsetProperties;
        // Effective models by model text.
        std::map<std::string, std::string> effectiveModels;
        // Industrial designs found by model text (misses are not kept).
        std::map<std::string, std::string> mobileDeviceIndustrialDesigns;
    };

    template <class F>
    auto withLock(F&& body) const {
        return state_.withLock(std::forward<F>(body));
    }

private:
    ThreadSafe<State> state_;
};

} // namespace WexFoundation
