#pragma once

// A computer's Bluetooth for Host Swap tests: whether the one headset is
// paired to it, and its name, behind a HostSwapTransferHardware whose
// pairing the test can make fail, ask for a PIN, or hold. Shared with the
// hardware's closures, which may outlive a test.

#include "WexCore/HostSwap/HostSwapTransferHardware.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/UnfairLock.hpp"

#include "testing/Inbox.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace WexUI {

class FakeHostSwapBluetooth : public std::enable_shared_from_this<FakeHostSwapBluetooth> {
public:
    bool isPaired() {
        WexBase::UnfairLockGuard lock(mutex_);
        return paired_;
    }
    std::optional<std::string> name() {
        WexBase::UnfairLockGuard lock(mutex_);
        return name_;
    }
    void setPaired(bool paired, std::optional<std::string> name = std::nullopt) {
        WexBase::UnfairLockGuard lock(mutex_);
        paired_ = paired;
        name_ = std::move(name);
    }
    // The next pairings' results (then: success).
    void failPairings(int count) {
        WexBase::UnfairLockGuard lock(mutex_);
        failures_ = count;
    }
    void askPIN(std::string pin) {
        WexBase::UnfairLockGuard lock(mutex_);
        pin_ = std::move(pin);
    }
    // Each pairing asks the user to compare this number and waits for the
    // answer (or a stop): accepted, it goes on; refused or dropped, it fails.
    void askComparison(std::uint32_t passkey) {
        WexBase::UnfairLockGuard lock(mutex_);
        passkey_ = passkey;
    }
    // Pairings wait until released (or stopped); with `pairFirst` the
    // pairing takes before the wait (a stop then finds it paired).
    // With `lingerAfterStop` a stopped pairing still answers only once
    // released, as one whose teardown the classic service holds back.
    void holdPairings(bool pairFirst = false, bool lingerAfterStop = false) {
        WexBase::UnfairLockGuard lock(mutex_);
        holding_ = true;
        pairFirst_ = pairFirst;
        lingering_ = lingerAfterStop;
    }
    void releasePairings() {
        {
            WexBase::UnfairLockGuard lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    WexTesting::Inbox<std::string> calls;

    WexCore::HostSwapTransferHardware hardware() {
        return {
            .unpair = [self = shared_from_this()](const WexFoundation::WCBluetoothAddress&, std::stop_token) {
                self->calls.push("unpair");
                WexBase::UnfairLockGuard lock(self->mutex_);
                return std::exchange(self->paired_, false);
            },
            .pair = [self = shared_from_this()](const WexFoundation::WCBluetoothAddress&,
                                                WexCore::HostSwapTransferHardware::Prompts prompts,
                                                std::stop_token stop) { return self->pair(std::move(prompts), stop); },
            .setName = [self = shared_from_this()](const std::string& name, const WexFoundation::WCBluetoothAddress&, std::stop_token) {
                WexBase::UnfairLockGuard lock(self->mutex_);
                self->name_ = name;
                return true;
            },
            .readName = [self = shared_from_this()](const WexFoundation::WCBluetoothAddress&, std::stop_token) { return self->name(); },
            .waitForNameUpdate = [](std::stop_token) {},
        };
    }

private:
    bool pair(WexCore::HostSwapTransferHardware::Prompts prompts, std::stop_token stop) {
        calls.push("pair");
        WexBase::UnfairUniqueLock lock(mutex_);
        if (pin_) platform::dispatch::postToMain([pinHandler = prompts.pin, pin = *pin_] { pinHandler(pin); });
        if (passkey_) {
            auto answer = std::make_shared<std::optional<bool>>();
            platform::dispatch::postToMain([self = shared_from_this(), confirm = prompts.confirm, passkey = *passkey_, answer] {
                confirm(passkey, [self, answer](bool accepted) {
                    {
                        WexBase::UnfairLockGuard answered(self->mutex_);
                        if (!*answer) *answer = accepted;
                    }
                    self->changed_.notify_all();
                });
            });
            changed_.wait(lock, stop, [&]() WEX_REQUIRES(mutex_) { return answer->has_value(); });
            if (!answer->value_or(false)) return false;
        }
        if (holding_ && pairFirst_) paired_ = true;
        changed_.wait(lock, stop, [&]() WEX_REQUIRES(mutex_) { return !holding_; });
        if (holding_ && lingering_) {
            changed_.wait(lock, [&]() WEX_REQUIRES(mutex_) { return !holding_; });
            return false;
        }
        if (holding_) return pairFirst_;
        if (failures_ > 0) {
            --failures_;
            return false;
        }
        paired_ = true;
        return true;
    }

    WexBase::UnfairLock mutex_;
    std::condition_variable_any changed_;
    bool paired_ WEX_GUARDED_BY(mutex_) = false;
    std::optional<std::string> name_ WEX_GUARDED_BY(mutex_);
    int failures_ WEX_GUARDED_BY(mutex_) = 0;
    std::optional<std::string> pin_ WEX_GUARDED_BY(mutex_);
    std::optional<std::uint32_t> passkey_ WEX_GUARDED_BY(mutex_);
    bool holding_ WEX_GUARDED_BY(mutex_) = false;
    bool pairFirst_ WEX_GUARDED_BY(mutex_) = false;
    bool lingering_ WEX_GUARDED_BY(mutex_) = false;
};

} // namespace WexUI
