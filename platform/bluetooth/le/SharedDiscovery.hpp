#pragma once

// BlueZ keeps one discovery session and one discovery filter per bus
// connection, so the centrals of one object manager share them: discovery
// is asked for when the first central wants it and stopped when the last one
// lets go, and the filter is the one every central asks for (LE, with
// duplicate data), so no central's filter replaces another's. Each central
// still reports only what its own request accepts.
//
// Everything but forCentral() runs on the object manager's bus thread.

#include "platform/bluetooth/BluezObjectManager.hpp"

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace platform::bluetooth::le {

class SharedDiscovery {
public:
    // The sharing of this object manager (made with its first central), and
    // a number for the central that is 0 for the first one made.
    static std::shared_ptr<SharedDiscovery> forCentral(const std::shared_ptr<BluezObjectManager>& bluez,
                                                       std::size_t& ordinal);

    // The holder wants discovery on the adapter; `done` hears the outcome of
    // the calls made for it (none when discovery runs already).
    void want(const void* holder, const std::string& adapter, std::function<void(const CallOutcome&)> done);
    // The holder lets go; discovery stops when nobody holds it.
    void release(const void* holder);
    // The adapter or the daemon went: nothing to stop.
    void forget(const void* holder);

private:
    explicit SharedDiscovery(std::weak_ptr<BluezObjectManager> bluez) : bluez_(std::move(bluez)) {}

    std::weak_ptr<BluezObjectManager> bluez_;
    std::set<const void*> holders_;
    std::string adapter_;
};

} // namespace platform::bluetooth::le
