#pragma once

// What the surroundings say about a feature the device itself supports
// (DeviceSettingsManager): none means no opinion.

#include "WexCore/DeviceSettings/DeviceSettingsFeature.hpp"

#include <optional>

namespace WexCore {

class DeviceSettingsContext {
public:
    virtual ~DeviceSettingsContext() = default;
    virtual std::optional<DeviceSettingsFeatureSupportStatus> overrideSupportStatus(
        DeviceSettingsFeature feature, const WexFoundation::DeviceDescription& device) = 0;
};

} // namespace WexCore
