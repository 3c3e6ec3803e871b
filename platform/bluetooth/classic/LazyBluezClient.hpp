#pragma once

// The shared BlueZ client of a classic object, made on first need: given
// one, it is used; else the first get() connects to the system bus, under a
// lock. Without a system bus get() answers null and the next call tries
// again.

#include "WexBase/UnfairLock.hpp"

#include <memory>

namespace platform::bluetooth {
class BluezObjectManager;
}

namespace platform::bluetooth::classic {

class LazyBluezClient {
public:
    explicit LazyBluezClient(std::shared_ptr<BluezObjectManager> bluez) : bluez_(std::move(bluez)) {}

    std::shared_ptr<BluezObjectManager> get();

private:
    WexBase::UnfairLock lock_;
    std::shared_ptr<BluezObjectManager> bluez_ WEX_GUARDED_BY(lock_);
};

} // namespace platform::bluetooth::classic
