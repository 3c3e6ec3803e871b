#pragma once

// Says the accessories' line at start and whenever BlueZ comes or goes, and
// starts the accessory client on the main queue the first time BlueZ is
// there: the classic service it talks to reads BlueZ, and follows BlueZ's
// restarts itself from then on.
//
// GUARANTEES
// - start() says the first line; without a system bus it says so and starts
//   nothing. Once only; `startAccessories` runs at most once, on the main
//   queue, posted from the BlueZ client's bus thread or from start().
// - stop() (and the destructor) ends the BlueZ client's bus thread: no line
//   is said and nothing is posted once it returns.

#include "platform/bluetooth/BluezObjectManager.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <memory>
#include <string>

namespace WexCore {

class AccessoryStatus {
public:
    explicit AccessoryStatus(std::function<void(const std::string&)> say) : say_(std::move(say)) {}
    ~AccessoryStatus() { stop(); }
    AccessoryStatus(const AccessoryStatus&) = delete;
    AccessoryStatus& operator=(const AccessoryStatus&) = delete;

    void start(std::function<void()> startAccessories);
    void stop();

private:
    void update(const platform::bluetooth::BluezObjectManager& bluez);

    const std::function<void(const std::string&)> say_;
    std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez_;
    WexBase::Cancellable token_;
    WexBase::UnfairLock lock_;
    std::string last_ WEX_GUARDED_BY(lock_);
    std::function<void()> startAccessories_ WEX_GUARDED_BY(lock_);
};

} // namespace WexCore
