#include "WexUI/DeviceList/DeviceAssetSelector.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"
#include "WexFoundation/XPC/PropertyListCoders.hpp"

#include "WexBase/UnfairLock.hpp"

#include <unordered_map>

namespace WexUI {

namespace {

// The bytes of the latest selectors (see data()).
struct KeptBytes {
    static constexpr std::size_t kMaximumKept = 256;
    WexBase::UnfairLock lock;
    std::unordered_map<DeviceAssetSelector, WexBase::Data> bytes WEX_GUARDED_BY(lock);
};

KeptBytes& keptBytes() {
    static KeptBytes kept;
    return kept;
}

} // namespace

DeviceAssetSelector DeviceAssetSelector::make(const WexFoundation::Device& device, WexFoundation::Battery::Position position) {
    return {.kind = device.kind, .model = device.model, .colorCode = device.colorCode, .position = position};
}

DeviceAssetSelector DeviceAssetSelector::fromData(const std::optional<WexBase::Data>& bytes) {
    if (!bytes) return {};
    try {
        return WexFoundation::PropertyListDecoder::xpc().decode<DeviceAssetSelector>(*bytes);
    } catch (const std::exception&) {
        return {};
    }
}

WexBase::Data DeviceAssetSelector::data() const {
    // Widgets ask for the bytes of the same few selectors on every query, and
    // encoding costs far more than a look-up: the bytes of the latest
    // selectors are kept (a process shows a handful of devices; the table is
    // emptied when it reaches kMaximumKept).
    auto& kept = keptBytes();
    {
        WexBase::UnfairLockGuard guard(kept.lock);
        if (const auto found = kept.bytes.find(*this); found != kept.bytes.end()) return found->second;
    }
    auto bytes = WexFoundation::PropertyListEncoder::xpc().encode(*this);
    WexBase::UnfairLockGuard guard(kept.lock);
    if (kept.bytes.size() >= KeptBytes::kMaximumKept) kept.bytes.clear();
    kept.bytes.emplace(*this, bytes);
    return bytes;
}

void DeviceAssetSelector::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("kind", kind);
    encoder.encode("model", model);
    encoder.encode("colorCode", colorCode);
    encoder.encode("position", position);
}

DeviceAssetSelector DeviceAssetSelector::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return {.kind = decoder.decode<WexFoundation::DeviceKind>("kind"),
            .model = decoder.decode<std::string>("model"),
            .colorCode = decoder.decode<std::int64_t>("colorCode"),
            .position = decoder.decode<WexFoundation::Battery::Position>("position")};
}

} // namespace WexUI

std::size_t std::hash<WexUI::DeviceAssetSelector>::operator()(const WexUI::DeviceAssetSelector& selector) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(selector.kind, selector.model, selector.colorCode, selector.position);
    return hasher.finalize();
}
