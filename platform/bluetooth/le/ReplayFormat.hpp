#pragma once

// The replay file: one JSON object per line, each at a time `t` (seconds
// from the start of the replay, 0 to 1e9, never going back). Blank lines are
// skipped.
//
//   {"t": 0.5, "address": "AA:BB:CC:DD:EE:FF", "type": "random", "rssi": -60, "mfg": "4c000719...", "name": "Buds"}
//   {"t": 0, "state": "poweredOn"}
//   {"t": 1, "paired": {"address": "...", "alias": "...", "modalias": "bluetooth:v004Cp200E", "connected": true}}
//   {"t": 2, "unpaired": "AA:BB:CC:DD:EE:FF"}
//   {"t": 0, "gatt": {"address": "...", "type": "random", "name": "iPhone", "connected": false,
//                     "connectError": "org.bluez.Error.Failed",
//                     "services": {"180F": {"2A19": "50"}, "180A": {"2A24": "6950686f6e65"}, "1812": null},
//                     "readErrors": {"2A19": "org.bluez.Error.Failed"}}}
//   {"t": 9, "linkLost": "AA:BB:CC:DD:EE:FF"}
//
// An advertisement needs "address"; "mfg" (hex, company identifier first)
// defaults to no data (only every-advertiser requests report such lines),
// "type" to "public", "rssi" to none (read as 0), "name" to none. A "gatt" line scripts a peripheral for ScriptedGattClient (only
// "address" is needed): its services by UUID, each mapping its
// characteristics' UUIDs to their values in hex (null: the service gives no
// characteristic list), the errors reads of characteristics fail with, and
// the error of a refused connection (D-Bus error names, read as BlueZ's); "linkLost" drops a peripheral's link
// without being asked. Central backends skip both. Keys this format does not
// know are ignored. Any other fault gives a
// ReplayFormatError naming the source and the line.

#include "platform/bluetooth/BluetoothAddress.hpp"
#include "platform/bluetooth/BluezCallError.hpp"
#include "platform/bluetooth/PairedDeviceDirectory.hpp"
#include "platform/bluetooth/le/Central.hpp"

#include "WexBase/Error.hpp"

#include <istream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::bluetooth::le {

class ReplayFormatError : public WexBase::Error {
public:
    using WexBase::Error::Error;
};

struct ReplayAdvertisement {
    BluetoothAddress address{};
    AddressType type = AddressType::publicAddress;
    std::optional<int> rssi{};
    WexBase::Data manufacturerData{};
    std::optional<std::string> name{};
    friend bool operator==(const ReplayAdvertisement&, const ReplayAdvertisement&) = default;
};

struct ReplayPaired {
    BluetoothAddress address{};
    std::optional<std::string> alias{};
    std::optional<std::string> modalias{};
    bool connected = false;
    friend bool operator==(const ReplayPaired&, const ReplayPaired&) = default;
};

struct ReplayUnpaired {
    BluetoothAddress address{};
    friend bool operator==(const ReplayUnpaired&, const ReplayUnpaired&) = default;
};

struct ReplayGattPeripheral {
    BluetoothAddress address{};
    AddressType type = AddressType::publicAddress;
    std::optional<std::string> name{};
    bool connected = false;
    // Errors by their D-Bus names in the file.
    std::optional<BluezCallError> connectError{};
    struct Service {
        std::string uuid{};
        // Characteristic UUID → value; absent: no characteristic list.
        std::optional<std::vector<std::pair<std::string, WexBase::Data>>> characteristics{};
        friend bool operator==(const Service&, const Service&) = default;
    };
    std::vector<Service> services{};
    std::vector<std::pair<std::string, BluezCallError>> readErrors{};
    friend bool operator==(const ReplayGattPeripheral&, const ReplayGattPeripheral&) = default;
};

struct ReplayLinkLost {
    BluetoothAddress address{};
    friend bool operator==(const ReplayLinkLost&, const ReplayLinkLost&) = default;
};

struct ReplayLine {
    double t = 0;
    std::variant<ReplayAdvertisement, CentralState, ReplayPaired, ReplayUnpaired, ReplayGattPeripheral, ReplayLinkLost> event{};
    friend bool operator==(const ReplayLine&, const ReplayLine&) = default;
};

// Reads every line; source names the input in error messages.
std::vector<ReplayLine> parseReplay(std::istream& input, const std::string& source);
// One line, without the line end.
ReplayLine parseReplayLine(const std::string& line);
std::string formatReplayLine(const ReplayLine& line);

std::string hexString(const WexBase::Data& data);
std::optional<WexBase::Data> dataFromHex(const std::string& text);

} // namespace platform::bluetooth::le
