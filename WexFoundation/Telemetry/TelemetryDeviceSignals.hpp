#pragma once

// The device signals: "Device Added" for a device the registry has just
// remembered, "Existing Device" for each remembered device when the helper
// first submits the device set. Both carry the device's telemetry values.

#include "WexFoundation/Telemetry/TrustedTelemetrySignal.hpp"

namespace WexFoundation {

class TelemetryDeviceAddedSignal final : public TrustedTelemetrySignal {
public:
    std::string name() const override { return "Device Added"; }
};

class TelemetryExistingDeviceSignal final : public TrustedTelemetrySignal {
public:
    std::string name() const override { return "Existing Device"; }
};

} // namespace WexFoundation
