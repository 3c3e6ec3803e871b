#pragma once

// A change of the live devices as the store would publish it, made from a
// device's record before and after, for tests that hand changes to their
// consumers directly: found without a previous record, lost without a
// current one, changed with both.
//
//   monitor.deviceChanged(WexUI::liveDeviceChange(std::nullopt, device));

#include "WexCore/Feeds/LiveDevicesStore.hpp"

#include <optional>

namespace WexUI {

inline WexCore::LiveDeviceChange liveDeviceChange(std::optional<WexFoundation::Device> previous,
                                                  std::optional<WexFoundation::Device> current) {
    using Kind = WexCore::LiveDeviceChange::Kind;
    const auto kind = !previous ? Kind::found : current ? Kind::changed : Kind::lost;
    return {.kind = kind, .previous = std::move(previous), .current = std::move(current)};
}

} // namespace WexUI
