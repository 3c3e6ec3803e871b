#pragma once

// A python3-dbusmock template running as a child of the test, on the bus of
// the DBUS_*_BUS_ADDRESS in force (a PrivateSessionBus of the test's own).
// Ended (SIGKILL) when destroyed, and with the test process.
//
//   PrivateSessionBus bus(folder, folder, BusKind::system);
//   DBusMock upower("upower", R"({"OnBattery": true})", BusKind::system);
//   ASSERT_TRUE(waitUntil([&] { return power.providingPowerSource().has_value(); }));

#include "testing/PrivateSessionBus.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

namespace WexTesting {

class DBusMock {
public:
    // Starts /usr/bin/python3 -m dbusmock --template <name> -p <parameters>.
    // Throws std::runtime_error when it cannot be started.
    DBusMock(const std::string& templateName, const std::string& parametersJSON, BusKind bus);
    ~DBusMock();

    DBusMock(const DBusMock&) = delete;
    DBusMock& operator=(const DBusMock&) = delete;

private:
    pid_t pid_ = -1;
};

// Polls condition every 20 ms until it holds (true) or bound passes (false).
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(20));

} // namespace WexTesting
