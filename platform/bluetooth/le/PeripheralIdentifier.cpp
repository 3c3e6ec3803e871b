#include "platform/bluetooth/le/PeripheralIdentifier.hpp"

#include <uuid/uuid.h>

namespace platform::bluetooth::le {

const WexBase::UUID& peripheralIdentifierNamespace() {
    // Drawn once at random for the product; never change it, or every stored
    // peripheral identifier changes with it.
    static const WexBase::UUID space = *WexBase::UUID::fromString("6F1C2A57-93D4-4E0B-A8C2-5D7E31B94F60");
    return space;
}

WexBase::UUID peripheralIdentifier(const BluetoothAddress& address, AddressType type) {
    const auto name = address.string() + "/" + rawValue(type);
    uuid_t space;
    std::copy(peripheralIdentifierNamespace().bytes().begin(), peripheralIdentifierNamespace().bytes().end(), space);
    uuid_t result;
    uuid_generate_sha1(result, space, name.data(), name.size());
    WexBase::UUID::Bytes bytes{};
    std::copy(std::begin(result), std::end(result), bytes.begin());
    return WexBase::UUID(bytes);
}

} // namespace platform::bluetooth::le
