#pragma once

// A Find My peripheral the platform knows (such as a headset's part), as the
// LE discovery road keeps it: used to tie a separately advertised smart
// charging case to its headset. BlueZ knows no Find My peripherals, so on
// Linux no peer is ever built from the system; the type, the event and the
// scanner's table exist for the sources that tests and later platforms give.

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "platform/bluetooth/le/Central.hpp"

#include "WexBase/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace WexCore {

class WexCentralManager;

struct FindMyPeer {
    WexBase::UUID id{};
    WexFoundation::WCBluetoothAddress address{WexBase::Data{}};
    std::optional<std::int64_t> partIdentifier{};
    std::optional<WexBase::UUID> beaconIdentifier{};
    std::optional<WexBase::UUID> userIdentifier{};
    std::optional<std::string> name{};
    std::optional<std::string> serialNumber{};
    // The members of the peripheral's Find My group, as upper-case UUID texts.
    std::vector<std::string> peerIdentifiers{};

    // None without a central manager, or when neither the manager nor the
    // platform record has an address for the peripheral.
    static std::optional<FindMyPeer> make(const platform::bluetooth::le::FindMyPeripheral& peripheral,
                                          const WexCentralManager* centralManager);

    friend bool operator==(const FindMyPeer&, const FindMyPeer&) = default;
};

} // namespace WexCore
