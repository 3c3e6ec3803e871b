/*
 * Stands in for the Wi-Fi layer: tests set the power state, send change events and count the calls
 * that the provider makes. One lock guards all fields, so tests and the main queue can use the
 * fake at the same time. set() changes the state silently, while change() also tells the observer.
 */
#pragma once

// A Wi-Fi radio that tests switch, for the wireless state provider.

#include "platform/network/WiFiPower.hpp"

#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <map>
#include <memory>

namespace WexCore::testing {

class FakeWiFiPower final : public platform::network::WiFiPower {
public:
    platform::network::WiFiState state() const override {
        WexBase::UnfairLockGuard guard(lock_);
        return state_;
    }
    WexBase::Cancellable observePowerChanges(std::function<void(const std::string&)> observer) override {
        WexBase::UnfairLockGuard guard(lock_);
        ++registrations_;
        // There is one observer slot, so a later registration replaces the earlier one.
        observer_ = std::move(observer);
        // The token refers to this object by plain pointer, so it must not be cancelled after the
        // fake is gone.
        return WexBase::Cancellable([this] {
            WexBase::UnfairLockGuard guard(lock_);
            observer_ = nullptr;
        });
    }
    void enable() override {
        WexBase::UnfairLockGuard guard(lock_);
        // Counted before the refusal, so refused calls show up too.
        ++enableCalls_;
        if (refuse_) throw platform::network::NetworkError("Not authorized to control networking.");
    }

    void set(platform::network::WiFiState state) {
        WexBase::UnfairLockGuard guard(lock_);
        state_ = std::move(state);
    }
    // Sets the state and reports a power change for `name`.
    void change(platform::network::WiFiState state, const std::string& name) {
        // Copied under the lock and called after its release, because the observer may call
        // state(), which takes the same lock.
        std::function<void(const std::string&)> observer;
        {
            WexBase::UnfairLockGuard guard(lock_);
            state_ = std::move(state);
            observer = observer_;
        }
        if (observer) observer(name);
    }
    void refuse(bool refuse) {
        WexBase::UnfairLockGuard guard(lock_);
        refuse_ = refuse;
    }
    int registrations() const {
        WexBase::UnfairLockGuard guard(lock_);
        return registrations_;
    }
    int enableCalls() const {
        WexBase::UnfairLockGuard guard(lock_);
        return enableCalls_;
    }

private:
    mutable WexBase::UnfairLock lock_;
    platform::network::WiFiState state_ WEX_GUARDED_BY(lock_){true, "wlan0"};
    std::function<void(const std::string&)> observer_ WEX_GUARDED_BY(lock_);
    int registrations_ WEX_GUARDED_BY(lock_) = 0;
    int enableCalls_ WEX_GUARDED_BY(lock_) = 0;
    bool refuse_ WEX_GUARDED_BY(lock_) = false;
};

} // namespace WexCore::testing
