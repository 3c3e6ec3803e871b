#include "WexFoundation/Telemetry/DeviceTelemetryValues.hpp"

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexFoundation/Telemetry/TelemetryDeviceValues.hpp"

#include <memory>
#include <string>

namespace WexFoundation {

namespace {

std::vector<TrustedTelemetryValuePtr> deviceTelemetryValues(DeviceKind kind, const std::string& model,
                                                            const std::optional<std::int64_t>& productID,
                                                            const std::optional<DeviceVendor>& vendor,
                                                            const std::optional<ClassicAccessoryCategory>& category) {
    std::vector<TrustedTelemetryValuePtr> values{
        std::make_shared<TelemetryDeviceKindValue>(std::string(caseName(kind))),
        std::make_shared<TelemetryDeviceModelValue>(model),
    };
    if (productID) values.push_back(std::make_shared<TelemetryDeviceProductIDValue>(std::to_string(*productID)));
    if (vendor) values.push_back(std::make_shared<TelemetryDeviceVendorValue>(vendor->companyName));
    if (category) values.push_back(std::make_shared<TelemetryDeviceCategoryValue>(std::string(rawValue(*category))));
    return values;
}

} // namespace

std::vector<TrustedTelemetryValuePtr> telemetryValues(const DeviceDescription& description) {
    return deviceTelemetryValues(description.kind, description.model, description.pid, description.vendor,
                                 description.category);
}

std::vector<TrustedTelemetryValuePtr> telemetryValues(const Device& device) {
    return deviceTelemetryValues(device.kind, device.model, device.productId, device.classicVendor,
                                 device.classicCategory);
}

} // namespace WexFoundation
