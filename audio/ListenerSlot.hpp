#pragma once

// The one backend listener of an audio object or the hardware monitor: its
// token and whether it is installed, under a lock. Removal cancels the token
// outside the lock.

#include "platform/audio/AudioObjectSystem.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

namespace WexAudio {

class ListenerSlot {
public:
    bool isRegistered() const {
        WexBase::UnfairLockGuard guard(lock_);
        return registered_;
    }
    // Runs the installation and keeps its listener when it succeeds; answers
    // whether it did.
    template <class Install>
    bool adopt(Install install) {
        WexBase::Cancellable token;
        try {
            token = install();
        } catch (const platform::audio::AudioObjectError&) {
            return false;
        }
        WexBase::UnfairLockGuard guard(lock_);
        token_ = std::move(token);
        registered_ = true;
        return true;
    }
    void remove() {
        WexBase::Cancellable token;
        {
            WexBase::UnfairLockGuard guard(lock_);
            if (!registered_) return;
            token = std::move(token_);
            registered_ = false;
        }
        token.cancel();
    }

private:
    mutable WexBase::UnfairLock lock_;
    WexBase::Cancellable token_ WEX_GUARDED_BY(lock_);
    bool registered_ WEX_GUARDED_BY(lock_) = false;
};

} // namespace WexAudio
