#pragma once

// NetworkManager for a test: python3-dbusmock's networkmanager template on
// the test's private system bus, with one Wi-Fi device ("wlan0") once
// constructed, and its radio switch.
//
//   WexTesting::NetworkManagerMock networkManager;
//   networkManager.setWirelessEnabled(false);

#include "testing/DBusMock.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace WexTesting {

class NetworkManagerMock {
public:
    // Throws std::runtime_error when the template does not answer in time.
    NetworkManagerMock() {
        const bool added = waitUntil([&] {
            try {
                call("org.freedesktop.DBus.Mock.AddWiFiDevice", {"'wifi0'", "'wlan0'", "uint32 100"});
                return true;
            } catch (const std::exception&) {
                return false;
            }
        });
        if (!added) throw std::runtime_error("the NetworkManager template did not answer");
    }

    std::string call(const std::string& method, const std::vector<std::string>& arguments) const {
        return callOnBus(BusKind::system, "org.freedesktop.NetworkManager", "/org/freedesktop", method, arguments);
    }

    void setWirelessEnabled(bool enabled) const {
        call("org.freedesktop.DBus.Mock.SetProperty", {"'/org/freedesktop/NetworkManager'", "'org.freedesktop.NetworkManager'",
                                                       "'WirelessEnabled'", enabled ? "<true>" : "<false>"});
    }

private:
    DBusMock mock_{"networkmanager", "{}", BusKind::system};
};

} // namespace WexTesting
