#pragma once

// A gnome-keyring daemon (secrets only) of a test's own, on the session bus
// that DBUS_SESSION_BUS_ADDRESS names, with a new login keyring unlocked by
// a fixed password under XDG_DATA_HOME. Ends with the object.
// startWithoutLoginKeyring() runs it as D-Bus activation does in a session
// that never unlocked a keyring: it answers on the bus, and has no
// collection to store items in.
//
//   PrivateSessionBus bus(folder, "");
//   auto keyring = KeyringDaemon::start();
//   if (!keyring) GTEST_SKIP() << "no keyring daemon";

#include <memory>
#include <sys/types.h>

namespace WexTesting {

class KeyringDaemon {
public:
    // The daemon once its login keyring exists; nullptr when it is not
    // installed or does not make the keyring within a bound.
    static std::unique_ptr<KeyringDaemon> start();
    // The daemon once it holds the Secret Service's name; nullptr when it is
    // not installed or does not take the name within a bound.
    static std::unique_ptr<KeyringDaemon> startWithoutLoginKeyring();
    ~KeyringDaemon();
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

private:
    explicit KeyringDaemon(pid_t pid) : pid_(pid) {}
    pid_t pid_;
};

} // namespace WexTesting
