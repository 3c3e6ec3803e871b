#pragma once

// The found, changed and lost callbacks that the owner of a device source
// (the classic device scanner, the accessory client) sets: set from any
// thread, read as one copy under the lock and called outside it, on the
// source's threads. An unset callback does nothing.
//
//   DeviceReportCallbacks<DeviceChanged> callbacks;
//   callbacks.setFound([](const Device& device) { show(device); });
//   callbacks.current().deviceFound(device);

#include "WexFoundation/Device/Device.hpp"

#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <utility>

namespace WexCore {

template <class Changed>
class DeviceReportCallbacks {
public:
    using Device = WexFoundation::Device;
    using Found = std::function<void(const Device&)>;
    using Lost = std::function<void(const Device&)>;

    struct Set {
        Found deviceFound = [](const Device&) {};
        Changed deviceChanged = [](const auto&...) {};
        Lost deviceLost = [](const Device&) {};
    };

    void setFound(Found callback) {
        WexBase::UnfairLockGuard guard(lock_);
        set_.deviceFound = std::move(callback);
    }
    void setChanged(Changed callback) {
        WexBase::UnfairLockGuard guard(lock_);
        set_.deviceChanged = std::move(callback);
    }
    void setLost(Lost callback) {
        WexBase::UnfairLockGuard guard(lock_);
        set_.deviceLost = std::move(callback);
    }
    Set current() const {
        WexBase::UnfairLockGuard guard(lock_);
        return set_;
    }

private:
    mutable WexBase::UnfairLock lock_;
    Set set_ WEX_GUARDED_BY(lock_);
};

} // namespace WexCore
