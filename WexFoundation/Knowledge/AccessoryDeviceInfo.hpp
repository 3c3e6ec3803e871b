#pragma once

// What the device characteristics map knows of one accessory model. Keyed
// form: "model", "marketingName", "sfSymbol" (each written only when present),
// "asset" (required) and "category" (the category's raw text, always written;
// a missing key or a text that names no category reads as unknown).

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/ClassicAccessoryCategory.hpp"
#include "WexFoundation/Knowledge/DeviceSFSymbol.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace WexFoundation {

struct AccessoryDeviceInfo {
    std::optional<std::string> model{};
    std::optional<std::string> marketingName{};
    // The name of the model's artwork asset.
    std::string asset{};
    std::optional<DeviceSFSymbol> sfSymbol{};
    ClassicAccessoryCategory category = ClassicAccessoryCategory::unknown;

    void encode(Coding::KeyedEncoder& encoder) const;
    static AccessoryDeviceInfo decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const AccessoryDeviceInfo&, const AccessoryDeviceInfo&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::AccessoryDeviceInfo> {
    std::size_t operator()(const WexFoundation::AccessoryDeviceInfo& info) const noexcept;
};
