#pragma once

// Peripheral identifiers: the same address and address type always give the
// same identifier, on every adapter and across restarts, and nothing else
// gives it. A name-based (version 5, SHA-1) UUID over the product's own
// namespace and the text "<ADDRESS>/<type>", e.g. "AA:BB:CC:DD:EE:FF/random".

#include "platform/bluetooth/BluetoothAddress.hpp"

#include "WexBase/UUID.hpp"

namespace platform::bluetooth::le {

// The namespace of peripheral identifiers (fixed for the product).
const WexBase::UUID& peripheralIdentifierNamespace();

WexBase::UUID peripheralIdentifier(const BluetoothAddress& address, AddressType type);

} // namespace platform::bluetooth::le
