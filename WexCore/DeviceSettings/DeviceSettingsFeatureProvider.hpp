#pragma once

// Decides whether a device supports a settings feature, asking a context for
// what the device alone cannot tell (DeviceSettingsFeatureEvaluator).

#include "WexCore/DeviceSettings/DeviceSettingsFeature.hpp"

namespace WexCore {

class DeviceSettingsFeatureProvider {
public:
    virtual ~DeviceSettingsFeatureProvider() = default;
    virtual DeviceSettingsFeatureSupportStatus supportStatus(DeviceSettingsFeature feature,
                                                             const WexFoundation::DeviceDescription& device,
                                                             DeviceSettingsContext& context) = 0;
};

} // namespace WexCore
