#include "WexUI/DeviceList/DeviceAssetSelector.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"
#include "WexFoundation/XPC/PropertyListCoders.hpp"

namespace WexUI {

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

WexBase::Data DeviceAssetSelector::data() const { return WexFoundation::PropertyListEncoder::xpc().encode(*this); }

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
