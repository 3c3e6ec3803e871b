#pragma once

// The devices a list client admits, in the helper's order, each with the
// feed it came from.

#include "WexCore/Feeds/DeviceFeedEvent.hpp"

#include <vector>

namespace WexUI {

struct DeviceTree {
    std::vector<WexCore::FeedDevice> devices;
    friend bool operator==(const DeviceTree&, const DeviceTree&) = default;
};

} // namespace WexUI
