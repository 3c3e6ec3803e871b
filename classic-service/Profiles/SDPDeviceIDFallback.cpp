/*
 * Looks up the backend's stored modalias for a classic device and uses it to fill in a record's
 * missing vendor and product.
 */
#include "classic-service/Profiles/SDPDeviceIDFallback.hpp"

#include "classic-service/Peers/IOBluetoothDevice.hpp"

#include "platform/bluetooth/PairedDeviceDirectory.hpp"

#include <algorithm>

namespace ClassicPeerAgent {

void applySDPDeviceIDFallback(WexClassic::BluetoothClassicDeviceData& record,
                              const std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend>& backend) {
    if (!record.needsHardwareIdentityFallback() || record.isConnectedOverUSB()) return;
    if (record.address.size() != 6 || std::ranges::all_of(record.address, [](std::uint8_t byte) { return byte == 0; })) {
        return;
    }
    const auto device = IOBluetoothDevice::wexlo_deviceWithAddressData(backend, record.address);
    if (!device || !device->peer().deviceClass || !device->peer().modalias) return;
    const auto& modalias = *device->peer().modalias;
    // The middle argument is the vendor source: "bluetooth:v004Cp200Ed0100" is applied as 0x004C,
    // 1, 0x200E and "usb:v05ACp0265d0100" as 0x05AC, 2, 0x0265. If neither parser accepts the
    // text, the record stays unchanged.
    if (const auto bluetooth = platform::bluetooth::parseModalias(modalias)) {
        record.applyFallbackIdentity(bluetooth->vendorId, 1, bluetooth->productId);
    } else if (const auto usb = platform::bluetooth::parseUSBModalias(modalias)) {
        record.applyFallbackIdentity(usb->vendorId, 2, usb->productId);
    }
}

} // namespace ClassicPeerAgent
