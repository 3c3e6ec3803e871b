#pragma once

// What a caller knows of a device whose symbol it wants drawn
// (DeviceKnowledgeManager::systemImageName): a headset with its catalogue
// record, an accessory, a Mac (this one or another) or a mobile device, each
// with its registry id.

#include "WexFoundation/Device/DeviceKind.hpp"
#include "WexFoundation/Device/MobileDeviceClass.hpp"
#include "WexFoundation/Knowledge/HeadsetProperties.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace WexFoundation {

class DeviceKnowledgeManager;

// The symbol to show when systemImageName() answers nothing.
inline constexpr std::string_view kFallbackDeviceSFSymbolName = "questionmark.circle.fill";

class DeviceSFSymbolSelector {
public:
    struct Headset {
        std::optional<HeadsetProperties> properties;
        std::string deviceId;
        friend bool operator==(const Headset&, const Headset&) = default;
    };
    struct Accessory {
        std::string model;
        std::string deviceId;
        friend bool operator==(const Accessory&, const Accessory&) = default;
    };
    struct Mac {
        std::string model;
        std::string deviceId;
        bool isThisMac = false;
        friend bool operator==(const Mac&, const Mac&) = default;
    };
    struct Mobile {
        std::string model;
        std::optional<MobileDeviceClass> mobileDeviceClass;
        std::string deviceId;
        friend bool operator==(const Mobile&, const Mobile&) = default;
    };
    using Case = std::variant<Headset, Accessory, Mac, Mobile>;

    // The device id of interface previews.
    static constexpr std::string_view previewDeviceId = "__PREVIEW__";

    DeviceSFSymbolSelector(Case value) : value_(std::move(value)) {}

    // The selector of a device's kind: mobile keeps the class; accessory and
    // the Macs drop it (host is this Mac); a headset takes the knowledge
    // manager's record of the product (none without a product ID).
    static std::optional<DeviceSFSymbolSelector> make(DeviceKnowledgeManager& knowledge, DeviceKind kind, std::optional<std::int64_t> pid,
                                                      const std::string& model,
                                                      const std::optional<MobileDeviceClass>& mobileDeviceClass,
                                                      const std::string& deviceId);

    const Case& value() const { return value_; }
    // mac for both Macs.
    DeviceKind kind() const;
    const std::string& deviceId() const;

    friend bool operator==(const DeviceSFSymbolSelector&, const DeviceSFSymbolSelector&) = default;

private:
    Case value_;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::DeviceSFSymbolSelector> {
    std::size_t operator()(const WexFoundation::DeviceSFSymbolSelector& selector) const noexcept;
};
