/*
 * Builds one advertisement report from a BlueZ device record, or none when the request filters it
 * out. The data is put into its advertised form first, because accepts judges those bytes.
 */
#include "platform/bluetooth/le/BluezReports.hpp"

#include "platform/bluetooth/PairedDeviceDirectory.hpp"
#include "platform/bluetooth/le/PeripheralIdentifier.hpp"

namespace platform::bluetooth::le {

std::optional<Advertisement> advertisementFrom(const BluezDevice& device, const ScanRequest& request,
                                               platform::dispatch::Clock::TimePoint receivedAt, bool isRefresh) {
    if (!device.address) return std::nullopt;
    auto found = device.manufacturerData.find(0x004C);
    if (found == device.manufacturerData.end()) {
        if (!request.everyAdvertiser) return std::nullopt;
        // Is the end iterator when the device has no manufacturer data at all; the check below
        // then leaves the data empty.
        found = device.manufacturerData.begin();
    }
    // The company identifier (little-endian) in front, as the parsers read it.
    WexBase::Data data;
    if (found != device.manufacturerData.end()) {
        data.reserve(found->second.size() + 2);
        data.push_back(static_cast<std::uint8_t>(found->first & 0xFF));
        data.push_back(static_cast<std::uint8_t>(found->first >> 8));
        data.insert(data.end(), found->second.begin(), found->second.end());
    }
    if (!accepts(request, data)) return std::nullopt;
    Advertisement advertisement;
    advertisement.peripheral = peripheralIdentifier(*device.address, device.addressType);
    advertisement.address = *device.address;
    advertisement.addressType = device.addressType;
    // Moved only after accepts has read it.
    advertisement.manufacturerData = std::move(data);
    advertisement.rssi = device.rssi.value_or(0);
    advertisement.name = meaningfulAlias(device.name, *device.address);
    if (!advertisement.name) advertisement.name = meaningfulAlias(device.alias, *device.address);
    advertisement.receivedAt = receivedAt;
    advertisement.isRefresh = isRefresh;
    return advertisement;
}

} // namespace platform::bluetooth::le
