#pragma once

// One change of one live device as its consumers (battery alerts,
// statistics) take it: the record before and after the change. A found
// device has no previous record, a lost one no current record; a change has
// both, and they differ.

#include "WexFoundation/Device/Device.hpp"

#include <optional>

namespace WexUI {

struct DeviceChange {
    std::optional<WexFoundation::Device> previous;
    std::optional<WexFoundation::Device> current;

    bool isFound() const { return !previous && current; }
    bool isLost() const { return previous && !current; }
};

} // namespace WexUI
