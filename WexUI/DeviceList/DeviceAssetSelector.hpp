#pragma once

// Which device artwork draws a device: its kind, model, colour and the
// battery position the picture stands for. Selectors key caches of rendered
// icons and travel inside widget entities as their bytes (data()).
//
// Keyed form: "kind", "model", "colorCode", "position"; data() is its binary
// property list. fromData() reads those bytes back; absent or unreadable bytes
// give the default selector (a headset of no model), never an error.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Device/DeviceKind.hpp"

#include "WexBase/Data.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace WexUI {

struct DeviceAssetSelector {
    WexFoundation::DeviceKind kind = WexFoundation::DeviceKind::headset;
    std::string model{};
    std::int64_t colorCode = 0;
    WexFoundation::Battery::Position position = WexFoundation::Battery::Position::main;

    // The selector of a device's artwork for one of its batteries.
    static DeviceAssetSelector make(const WexFoundation::Device& device,
                                    WexFoundation::Battery::Position position = WexFoundation::Battery::Position::main);
    static DeviceAssetSelector fromData(const std::optional<WexBase::Data>& bytes);
    WexBase::Data data() const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static DeviceAssetSelector decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const DeviceAssetSelector&, const DeviceAssetSelector&) = default;
};

} // namespace WexUI

template <>
struct std::hash<WexUI::DeviceAssetSelector> {
    std::size_t operator()(const WexUI::DeviceAssetSelector& selector) const noexcept;
};
