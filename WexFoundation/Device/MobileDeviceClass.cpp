#include "WexFoundation/Device/MobileDeviceClass.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

#include <algorithm>
#include <optional>

namespace WexFoundation {

// Builds classes through one manager, remembering the raw values whose
// parents are being built so that a cycle in the map ends.
struct MobileDeviceClass::Builder {
    DeviceKnowledgeManager& manager;
    std::vector<std::string> building;

    MobileDeviceClass build(const std::string& rawValue) {
        auto& cache = manager.cache();
        const auto memo = cache.withLock([&](DeviceKnowledgeCache::State& state) -> std::optional<MobileDeviceClass> {
            const auto found = state.mobileDeviceClasses.find(rawValue);
            if (found == state.mobileDeviceClasses.end()) return std::nullopt;
            return found->second;
        });
        if (memo) return *memo;

        // Met again while its own parents are built: the facts without parents, not memoised.
        const bool isRepeat = std::find(building.begin(), building.end(), rawValue) != building.end();

        MobileDeviceClass made;
        made.rawValue_ = rawValue;
        std::vector<std::string> parents;
        if (const auto info = manager.mobileDeviceName(rawValue)) {
            made.marketingName_ = info->marketingName;
            made.supportsCompanion_ = info->supportsCompanion;
            made.isCompanion_ = info->isCompanion;
            if (made.isCompanion_) parents.assign(info->companionParentClasses.begin(), info->companionParentClasses.end());
        } else {
            made.marketingName_ = rawValue;
            made.supportsCompanion_ = rawValue == kMobileDeviceClass_iPhone;
            made.isCompanion_ = rawValue == kMobileDeviceClass_Watch;
            if (made.isCompanion_) parents.emplace_back(kMobileDeviceClass_iPhone);
        }
        if (isRepeat) return made;

        building.push_back(rawValue);
        for (const auto& parent : parents) {
            if (parent != rawValue) made.companionParentClasses_.push_back(build(parent));
        }
        building.pop_back();

        cache.withLock([&](DeviceKnowledgeCache::State& state) { state.mobileDeviceClasses.insert_or_assign(rawValue, made); });
        return made;
    }
};

MobileDeviceClass::MobileDeviceClass(std::string_view rawValue) {
    const auto manager = DeviceKnowledgeManager::shared();
    Builder builder{*manager, {}};
    *this = builder.build(std::string(rawValue));
}

void MobileDeviceClass::encode(Coding::Encoder& encoder) const { encoder.encodeString(rawValue_); }

MobileDeviceClass MobileDeviceClass::decode(Coding::Decoder& decoder) { return MobileDeviceClass(decoder.decodeString()); }

} // namespace WexFoundation
