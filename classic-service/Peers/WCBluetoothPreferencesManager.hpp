#pragma once

// Translates between peripheral identifiers and Bluetooth addresses. The
// identifiers are computed (peripheralIdentifier() of address and address
// type) over the devices the classic backend knows, never read from a cache
// file. A lookup that misses updates the tables once and looks again; entries
// are added or replaced, never removed. The tables take a lock: lookups come
// from the main queue and the bus thread alike.
//
//   WCBluetoothPreferencesManager preferences(backend);
//   auto address = preferences.addressForPeripheralWithIdentifier(id);

#include "platform/bluetooth/classic/ClassicPeerBackend.hpp"
#include "WexBase/UnfairLock.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ClassicPeerAgent {

class WCBluetoothPreferencesManager {
public:
    explicit WCBluetoothPreferencesManager(std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> backend);

    // Adds every known device with an address to both tables.
    void update();
    // Upper-case identifier text to the address in BlueZ's colon form; none
    // for an unknown identifier.
    std::optional<std::string> addressForPeripheralWithIdentifier(const std::optional<std::string>& identifier);
    // An address in any text form to its identifier; none when unknown or
    // not an address.
    std::optional<std::string> identifierForPeripheralWithAddress(const std::optional<std::string>& address);

private:
    using Dictionary = std::map<std::string, std::string> WCBluetoothPreferencesManager::*;
    std::optional<std::string> _performLookupInDictionary(Dictionary dictionary, const std::optional<std::string>& key);

    std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> backend_;
    WexBase::UnfairLock lock_;
    std::map<std::string, std::string> peripheralIDToDeviceAddressCache WEX_GUARDED_BY(lock_);
    std::map<std::string, std::string> peripheralAddressToIDCache WEX_GUARDED_BY(lock_);
};

} // namespace ClassicPeerAgent
