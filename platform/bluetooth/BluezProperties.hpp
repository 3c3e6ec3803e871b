#pragma once

// Reading BlueZ's property maps (a{sv}) into the client's records. Only the
// fields whose value really changed are reported, except RSSI and
// ManufacturerData, which count whenever BlueZ sends them (each stands for a
// received advertisement); a mistyped value counts as absent.

#include "platform/bluetooth/BluezRecords.hpp"

#include <sdbus-c++/Types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::bluetooth {

using PropertyMap = std::map<std::string, sdbus::Variant>;

DeviceChanges applyDeviceProperties(BluezDevice& device, const PropertyMap& properties);
DeviceChanges invalidateDeviceProperties(BluezDevice& device, const std::vector<std::string>& names);
// org.bluez.Battery1 of the device: its Percentage (a value above 100 reads as
// absent), and what its invalidation or removal clears.
DeviceChanges applyBatteryProperties(BluezDevice& device, const PropertyMap& properties);
DeviceChanges invalidateBatteryProperties(BluezDevice& device, const std::vector<std::string>& names);
// A GattService1 or GattCharacteristic1 object; none when UUID or its owner is missing.
std::optional<BluezGattService> gattServiceFrom(const std::string& path, const PropertyMap& properties);
std::optional<BluezGattCharacteristic> gattCharacteristicFrom(const std::string& path, const PropertyMap& properties);
// True when something changed.
bool applyAdapterProperties(BluezAdapter& adapter, const PropertyMap& properties);
bool applyMonitorManagerProperties(BluezAdapter& adapter, const PropertyMap& properties);

} // namespace platform::bluetooth
