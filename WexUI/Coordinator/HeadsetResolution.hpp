#pragma once

// Which live headset the coordinator means by "the nearest" and "the
// favourite" one.
//
// - nearestHeadset: of the live headsets with a signal reading, the one with
//   the best (highest) smoothed RSSI; on a tie the first listed. A smoothed
//   RSSI of 0 is no reading (a headset known only through its classic
//   connection) and never counts as the best signal.
// - favoriteHeadset: the live headset that the registry's favourite record
//   names: one of the record's identifiers, else (both addresses non-empty)
//   the same address bytes. No record: none.

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace WexUI {

std::optional<WexFoundation::Device> nearestHeadset(const std::vector<WexFoundation::Device>& live);

std::optional<WexFoundation::Device> favoriteHeadset(const std::vector<WexFoundation::Device>& live,
                                                     const std::optional<WexFoundation::DeviceDescription>& favorite,
                                                     const std::set<std::string>& favoriteIdentifiers);

} // namespace WexUI
