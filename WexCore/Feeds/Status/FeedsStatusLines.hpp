#pragma once

// What a process hosting the feeds says on standard error about each source, from the facts
// it gathered: whether and why Bluetooth scans, whether phones can appear and
// whether accessories come from the classic service. Pure functions, so that
// each wording is tested once.

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/le/Central.hpp"

#include <cstddef>
#include <string>

namespace WexCore::FeedsStatus {

struct BluetoothFacts {
    platform::bluetooth::le::CentralState state = platform::bluetooth::le::CentralState::unknown;
    // What the process's own BlueZ client saw when the state was not poweredOn.
    platform::bluetooth::ServiceStatus bluez = platform::bluetooth::ServiceStatus::unknown;
    std::size_t adapters = 0;
    // A Bluetooth rfkill switch is on.
    bool blocked = false;
    // The system bus answered; without it the other facts mean nothing.
    bool systemBus = true;
};

// "Bluetooth: scanning for headsets", or "Bluetooth: <why>; no headsets will
// appear", or what the central waits for.
std::string bluetoothStatusLine(const BluetoothFacts& facts);

struct AccessoryFacts {
    // The system bus answered.
    bool systemBus = true;
    // BlueZ as the process's own client sees it.
    platform::bluetooth::ServiceStatus bluez = platform::bluetooth::ServiceStatus::unknown;
};

// "accessories: from the classic service …" once BlueZ is there, else why
// none appear.
std::string accessoriesStatusLine(const AccessoryFacts& facts);

struct PhoneFacts {
    // The preference isStatusFromMobileDevicesEnabled.
    bool enabled = true;
    // usbmuxd answered a request on its socket.
    bool usbmuxdAnswers = false;
    // Phones, iPads and Watches the mobile device feed reports now.
    std::size_t attached = 0;
};

// "phones: 2 attached", "phones: usbmuxd is silent …", "phones: turned off …".
std::string phonesStatusLine(const PhoneFacts& facts);

} // namespace WexCore::FeedsStatus
