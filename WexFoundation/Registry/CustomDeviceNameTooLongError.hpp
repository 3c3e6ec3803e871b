#pragma once

// Thrown when a custom device name has more characters than the registry
// keeps (DeviceDescriptionsStorageManager::customDeviceNameCharacterLimit);
// nothing is stored then.

#include "WexFoundation/Base.hpp"

#include <cstddef>
#include <string>

namespace WexFoundation {

class CustomDeviceNameTooLongError : public Error {
public:
    CustomDeviceNameTooLongError(const std::string& name, std::size_t limit)
        : Error("Attempted to set device name to \"" + name + "\", which is over the maximum character limit of " +
                std::to_string(limit)) {}
};

} // namespace WexFoundation
