#pragma once

// The saved Host Swap destinations, as far as forgetting a device needs them.

#include "WexFoundation/Registry/DeviceDescription.hpp"

namespace WexCore {

class HostSwapDestinationStore {
public:
    virtual ~HostSwapDestinationStore() = default;
    // Removes every saved destination that matches the device by its identifiers.
    virtual void deleteMatching(const WexFoundation::DeviceDescription& device) = 0;
};

} // namespace WexCore
