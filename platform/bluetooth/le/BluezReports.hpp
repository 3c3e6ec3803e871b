#pragma once

// Turning what BlueZ knows of a device into the advertisement report the
// discovery code reads.

#include "platform/bluetooth/BluezRecords.hpp"
#include "platform/bluetooth/le/Central.hpp"

namespace platform::bluetooth::le {

// The report for the device's company 0x004C data, when the request accepts
// it and the device has an address; for an every-advertiser request, a
// report for any device with an address (see Advertisement::manufacturerData). The name is BlueZ's Name, else an Alias
// that is not just the address; a missing RSSI reads as 0.
std::optional<Advertisement> advertisementFrom(const BluezDevice& device, const ScanRequest& request,
                                               platform::dispatch::Clock::TimePoint receivedAt, bool isRefresh = false);

} // namespace platform::bluetooth::le
