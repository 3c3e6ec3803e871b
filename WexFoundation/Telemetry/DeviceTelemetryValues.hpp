#pragma once

// The trusted values that describe one device, in this order: kind (its case
// name), model, product identifier in decimal, vendor's company name and
// classic accessory category (its raw value); the last three only when the
// record has them.

#include "WexFoundation/Telemetry/TrustedTelemetryValue.hpp"

#include <vector>

namespace WexFoundation {

struct Device;
struct DeviceDescription;

// pid, vendor and category of the stored record.
std::vector<TrustedTelemetryValuePtr> telemetryValues(const DeviceDescription& description);
// productId, classicVendor and classicCategory of the live device.
std::vector<TrustedTelemetryValuePtr> telemetryValues(const Device& device);

} // namespace WexFoundation
