#pragma once

// One report of a device feed (the headset feed's and the mobile feed's):
// a device found, changed or lost. Only the headset feed says which scanner
// found a device and what changed; the mobile feed leaves both empty.

#include "WexCore/Discovery/ScanRecords.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <optional>
#include <string_view>
#include <variant>

namespace WexCore {

struct DeviceEvent {
    struct Found {
        WexFoundation::Device device;
        std::optional<HeadsetScanSource> source{};
        friend bool operator==(const Found&, const Found&) = default;
    };
    struct Changed {
        WexFoundation::Device previous;
        WexFoundation::Device current;
        std::optional<DeviceChanges> changes{};
        friend bool operator==(const Changed&, const Changed&) = default;
    };
    struct Lost {
        WexFoundation::Device device;
        friend bool operator==(const Lost&, const Lost&) = default;
    };
    using Value = std::variant<Found, Changed, Lost>;
    Value value;

    // "found", "changed" or "lost".
    std::string_view caseName() const {
        constexpr std::string_view names[] = {"found", "changed", "lost"};
        return names[value.index()];
    }
    friend bool operator==(const DeviceEvent&, const DeviceEvent&) = default;
};

} // namespace WexCore
