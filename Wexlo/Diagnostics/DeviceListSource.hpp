#pragma once

// What the device-list dump needs of the user interface's device list
// client: start it, then fetch the list the interface shows, each view model
// in its keyed form, in the list's order.

#include "WexBase/Value.hpp"

#include <variant>
#include <vector>

namespace Wexlo {

class DeviceListSource {
public:
    // The list could not be fetched.
    struct FetchError {};
    using Fetched = std::variant<std::vector<WexBase::Value>, FetchError>;

    virtual ~DeviceListSource() = default;
    virtual void start() = 0;
    // Blocks until the list is there; never throws.
    virtual Fetched fetchFilteredDevices() = 0;
};

} // namespace Wexlo
