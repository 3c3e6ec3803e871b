#pragma once

// The device knowledge manager's cache of lookups. Its state is read and
// written only under its one lock (withLock), held for one dictionary read or
// store: never while the manager searches its map, builds a value or logs.
// Entries are never removed while their manager lives, and a new map does
// not clear them: answers cached from an older map stay in force (the device
// model's class memo relies on the same rule).
//
//   cache.withLock([&](DeviceKnowledgeCache::State& state) { return state.mobileDeviceClasses.count(raw) != 0; });

#include "WexFoundation/Concurrency/ThreadSafe.hpp"
#include "WexFoundation/Device/MobileDeviceClass.hpp"
#include "WexFoundation/Knowledge/AccessoryDeviceInfo.hpp"
#include "WexFoundation/Knowledge/HeadsetProperties.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace WexFoundation {

class DeviceKnowledgeCache {
public:
    struct State {
        // Model text to the model under which the headset is listed (every answer).
        std::map<std::string, std::string> effectiveModels;
        // Mac model text to industrial design (found answers).
        std::map<std::string, std::string> macDeviceIDs;
        // Accessory model text to its record (found answers).
        std::map<std::string, AccessoryDeviceInfo> accessoryDeviceInfo;
        // Mobile model text, as asked, to industrial design (found answers).
        std::map<std::string, std::string> mobileDeviceIDs;
        // Product ID to headset record (direct hits only, never alias answers),
        // shared with the callers of sharedHeadsetProperties.
        std::map<std::int64_t, std::shared_ptr<const HeadsetProperties>> headsetProperties;
        // Built classes by raw value (MobileDeviceClass stores them itself).
        std::map<std::string, MobileDeviceClass> mobileDeviceClasses;
    };

    template <class F>
    auto withLock(F&& body) const {
        return state_.withLock(std::forward<F>(body));
    }

private:
    ThreadSafe<State> state_;
};

} // namespace WexFoundation
