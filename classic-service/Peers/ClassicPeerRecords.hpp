#pragma once

// The record of a peer (BluetoothClassicDeviceData) from what BlueZ knows of
// it: a classic peer (a device with a class of device) or a connected LE
// peripheral.
//
// Where each field comes from on BlueZ (docs/ARCHITECTURE.md has the table):
// identifier the peripheral identifier of address and address type; name
// the Alias (unless it is the address text), else Name; vendor and product
// from the Modalias ("bluetooth:" source 1, "usb:" source 2); paired
// Paired or Connected; connection state 2 when Connected; the single battery
// from Battery1; category from Icon, then the class of device, then the
// name. Smart routing, listening modes, in-ear states, click-and-hold modes,
// feature masks, colour and USB have no source and read as 0, false or
// "Bluetooth"; the primary bud is 2.
//
//   auto record = dataWithClassicPeer(device, diagnostics);

#include "classic-service/Peers/ClassicPairingStateDiagnostics.hpp"

#include "platform/bluetooth/BluezRecords.hpp"
#include "platform/log/Logger.hpp"
#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ClassicPeerAgent {

// The record of a classic peer; none (with a fault line) without an
// address. Reports the pairing state to `diagnostics`.
std::optional<WexClassic::BluetoothClassicDeviceData> dataWithClassicPeer(const platform::bluetooth::BluezDevice& peer,
                                                                          ClassicPairingStateDiagnostics& diagnostics);

// The record of a connected LE peripheral at `address` (six bytes): vendor
// 0xFFF7, source 0xF7 and product -9 mark an identity not yet filled.
WexClassic::BluetoothClassicDeviceData dataWithLEPeer(const platform::bluetooth::BluezDevice& peripheral,
                                                      const WexBase::Data& address);

// Icon, then class of device, then name.
std::optional<std::string> inferredAccessoryCategoryForPeer(const platform::bluetooth::BluezDevice& peer);

// The peer's name as users see it: Alias (unless it only repeats the
// address), else Name; trimmed, at most 248 bytes (cut at a character
// boundary); none when nothing is left.
std::optional<std::string> peerName(const platform::bluetooth::BluezDevice& peer);

// Vendor, its source and product from the Modalias: "bluetooth:" is source
// 1, "usb:" source 2; none or another form reads as 0, 0, 0 (the missing
// identity).
struct PeerIdentity {
    std::uint16_t vendorID = 0;
    std::uint8_t vendorIDSource = 0;
    std::int64_t productID = 0;
};
PeerIdentity peerIdentity(const platform::bluetooth::BluezDevice& peer);

// The upper-case peripheral identifier of the peer's address and type;
// none without an address.
std::optional<std::string> peerIdentifier(const platform::bluetooth::BluezDevice& peer);

// A name a caller wants to give a peer, trimmed; none when it is not UTF-8
// or longer than 248 bytes (the longest Bluetooth name).
std::optional<std::string> acceptableName(std::string_view name);

const platform::log::Logger& wexlo_classicPeerLog();

} // namespace ClassicPeerAgent
