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
#include <vector>

namespace WexTesting {

class DBusMock {
public:
    // Starts /usr/bin/python3 -m dbusmock --template <name> -p <parameters>.
    // Throws std::runtime_error when it cannot be started.
    DBusMock(const std::string& templateName, const std::string& parametersJSON, BusKind bus);
    // A plain mock object: /usr/bin/python3 -m dbusmock <busName> <path>
    // <interface>, to be given methods and properties with call()
    // (org.freedesktop.DBus.Mock.AddMethod, AddProperty ...).
    struct Object {
        std::string busName;
        std::string path;
        std::string interface;
    };
    DBusMock(const Object& object, BusKind bus);
    ~DBusMock();

    DBusMock(const DBusMock&) = delete;
    DBusMock& operator=(const DBusMock&) = delete;

private:
    pid_t pid_ = -1;
};

// Calls a method with /usr/bin/gdbus on the bus in force (arguments in
// GVariant text: "'text'", "true", "<int32 1>") and returns what it printed.
// Throws std::runtime_error when the call fails.
std::string callOnBus(BusKind bus, const std::string& destination, const std::string& path, const std::string& method,
                      const std::vector<std::string>& arguments = {});

// callOnBus() repeated until the service answers (it may still be starting),
// for up to bound: true once a call succeeded.
bool callWhenUp(BusKind bus, const std::string& destination, const std::string& path, const std::string& method,
                const std::vector<std::string>& arguments = {}, std::chrono::milliseconds bound = std::chrono::seconds(20));

// Polls condition every 20 ms until it holds (true) or bound passes (false).
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(20));

} // namespace WexTesting
