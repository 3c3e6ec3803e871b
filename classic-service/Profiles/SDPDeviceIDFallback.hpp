#pragma once

// The hardware identity fallback: a record whose vendor or product is
// unknown (needsHardwareIdentityFallback) takes them from the accessory's
// Device ID service record. BlueZ reads the primary Device ID record when it
// pairs and keeps it as the device's Modalias ("bluetooth:v004Cp200Ed0100"
// for vendor source 1, "usb:v05ACp0265d0100" for source 2); the fallback
// reads that, for classic devices only (those with a class of device), so
// an LE record's identity stays as it was.
//
// Nothing happens for a record connected over USB, an address that is not
// six bytes or is all zeros, an unknown device, or a Modalias of another
// form; applyFallbackIdentity decides whether the identity is taken.
//
//   applySDPDeviceIDFallback(record, *backend);

#include "platform/bluetooth/classic/ClassicPeerBackend.hpp"
#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"

#include <memory>

namespace ClassicPeerAgent {

void applySDPDeviceIDFallback(WexClassic::BluetoothClassicDeviceData& record,
                              const std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend>& backend);

} // namespace ClassicPeerAgent
