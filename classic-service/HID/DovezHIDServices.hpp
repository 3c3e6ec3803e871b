#pragma once

// Dovez's HID accessories among the kernel's HID batteries, as services with
// the properties a reading is built from: vendor 0x004C over Bluetooth or
// 0x05AC over USB (and either on an internal I2C or SPI bus, which read as the
// unsupported transports "Internal" and "SPI"). "DeviceAddress" comes from an
// address-shaped HID_UNIQ only; "BatteryPercent" is a whole number from 0 to
// 100 or, for any other "capacity" text, that text; "BatteryStatusFlags" is
// 3 while "Charging", else 0.

#include "platform/power/HIDBatterySupplies.hpp"

#include "WexBase/Value.hpp"

#include <optional>

namespace ClassicPeerAgent {

// The service's properties; none for a battery that is not one of Dovez's.
std::optional<WexBase::Value::Dictionary> dovezHIDServiceProperties(const platform::power::HIDBatterySupply& supply);

} // namespace ClassicPeerAgent
