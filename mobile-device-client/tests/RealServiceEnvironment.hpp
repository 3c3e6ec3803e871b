#pragma once

// The real mobile-device service and server tool for end-to-end tests: a
// private session bus starts the service from the build tree's service file,
// with an environment that points it (and this process) at the fake usbmuxd.

#include "WexIMD/TestSupport/FakeUsbmuxd.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"

#include <filesystem>
#include <optional>

namespace WexIMDClient::Testing {

class RealServiceEnvironment {
public:
    RealServiceEnvironment(const std::filesystem::path& folder, const WexIMD::Testing::FakeUsbmuxd& usbmuxd) {
        environment_.set("USBMUXD_SOCKET_ADDRESS", usbmuxd.socketAddress());
        environment_.set("HOME", folder.string());
        environment_.set("WEXLO_TESTING", "1");
        bus_.emplace(folder, WEXLO_DBUS_SERVICE_DIRECTORY);
    }
    // Ends the bus; true when every service ended with it.
    bool stop() { return bus_->stop(); }

private:
    WexTesting::ScopedEnvironment environment_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
};

} // namespace WexIMDClient::Testing
