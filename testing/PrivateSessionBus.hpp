#pragma once

// A session bus of a test's own: a dbus-daemon that starts services on demand
// from the given service folder (the build tree's generated service files),
// made the session bus of this process and of everything it starts. With
// BusKind::system it stands in for the system bus instead
// (DBUS_SYSTEM_BUS_ADDRESS), for tests of clients of system services.
//
//   PrivateSessionBus bus(folder, WEXLO_DBUS_SERVICE_DIRECTORY);
//   ... clients and services talk over it ...
//   EXPECT_TRUE(bus.stop());   // every service ended with its bus
//
// The daemon leads a process group that the services it starts join, and
// this process adopts them once the daemon is gone, so that stop() can tell
// whether they ended on their own and end the rest: nothing outlives a test.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace WexTesting {

enum class BusKind { session, system };

class PrivateSessionBus {
public:
    // Starts the daemon listening in folder (which must exist) and sets
    // DBUS_SESSION_BUS_ADDRESS (DBUS_SYSTEM_BUS_ADDRESS for a system bus).
    // An empty serviceDirectory starts no services on demand. Throws
    // std::runtime_error when it does not start.
    PrivateSessionBus(const std::filesystem::path& folder, const std::string& serviceDirectory,
                      BusKind kind = BusKind::session);
    // stop(), when not done yet.
    ~PrivateSessionBus();

    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return address_; }

    // The processes the bus started that run now (its services and what
    // they started, never the daemon's own forks that start a service), by
    // process id.
    std::vector<pid_t> startedProcesses() const;

    // Waits up to bound for a started process to end: its exit status (128
    // plus the signal for a death by signal), -1 when it ended but its
    // status went elsewhere, nullopt when it still runs.
    std::optional<int> waitForExit(pid_t process, std::chrono::milliseconds bound);

    // Ends the daemon and waits up to grace for the services it started to
    // end on their own; kills those that do not. True when none had to be
    // killed. Unsets the address variable it set.
    bool stop(std::chrono::milliseconds grace = std::chrono::seconds(10));

private:
    pid_t daemon_ = -1;
    std::string address_;
    std::string variable_;
};

} // namespace WexTesting
