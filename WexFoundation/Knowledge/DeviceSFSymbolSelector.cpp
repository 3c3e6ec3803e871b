#include "WexFoundation/Knowledge/DeviceSFSymbolSelector.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexFoundation {

std::optional<DeviceSFSymbolSelector> DeviceSFSymbolSelector::make(DeviceKnowledgeManager& knowledge, DeviceKind kind, std::optional<std::int64_t> pid,
                                                                   const std::string& model,
                                                                   const std::optional<MobileDeviceClass>& mobileDeviceClass,
                                                                   const std::string& deviceId) {
    switch (kind) {
    case DeviceKind::mobile: return DeviceSFSymbolSelector(Mobile{model, mobileDeviceClass, deviceId});
    case DeviceKind::accessory: return DeviceSFSymbolSelector(Accessory{model, deviceId});
    case DeviceKind::host: return DeviceSFSymbolSelector(Mac{model, deviceId, true});
    case DeviceKind::mac: return DeviceSFSymbolSelector(Mac{model, deviceId, false});
    case DeviceKind::headset: {
        std::optional<HeadsetProperties> properties;
        if (pid) properties = knowledge.headsetProperties(*pid);
        return DeviceSFSymbolSelector(Headset{std::move(properties), deviceId});
    }
    }
    return std::nullopt;
}

DeviceKind DeviceSFSymbolSelector::kind() const {
    switch (value_.index()) {
    case 0: return DeviceKind::headset;
    case 1: return DeviceKind::accessory;
    case 2: return DeviceKind::mac;
    default: return DeviceKind::mobile;
    }
}

const std::string& DeviceSFSymbolSelector::deviceId() const {
    return std::visit([](const auto& device) -> const std::string& { return device.deviceId; }, value_);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::DeviceSFSymbolSelector>::operator()(
    const WexFoundation::DeviceSFSymbolSelector& selector) const noexcept {
    using Selector = WexFoundation::DeviceSFSymbolSelector;
    WexFoundation::Hasher hasher;
    hasher.combine(selector.value().index());
    std::visit(
        [&](const auto& device) {
            using Case = std::decay_t<decltype(device)>;
            if constexpr (std::is_same_v<Case, Selector::Headset>) {
                hasher.combine(device.properties, device.deviceId);
            } else if constexpr (std::is_same_v<Case, Selector::Accessory>) {
                hasher.combine(device.model, device.deviceId);
            } else if constexpr (std::is_same_v<Case, Selector::Mac>) {
                hasher.combine(device.model, device.deviceId, device.isThisMac);
            } else {
                hasher.combine(device.model, device.mobileDeviceClass, device.deviceId);
            }
        },
        selector.value());
    return hasher.finalize();
}
