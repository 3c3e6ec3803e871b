/*
 * Holds three flags and a table of observers behind one lock. The getters read through values(),
 * which copies the whole set; set() replaces it and then runs the observers. The object must be
 * owned by a shared_ptr before observe() is called, since cancelling finds it again through
 * weak_from_this().
 */
#pragma once

// AccessibilitySettings that tests set; each change calls the observers
// synchronously, on the caller's thread.

#include "platform/display/AccessibilitySettings.hpp"

#include "WexBase/UnfairLock.hpp"

#include <map>
#include <memory>

namespace platform::display {

class MemoryAccessibilitySettings final : public AccessibilitySettings,
                                          public std::enable_shared_from_this<MemoryAccessibilitySettings> {
public:
    struct Values {
        bool reduceMotion = false;
        bool reduceTransparency = false;
        bool screenReader = false;
    };

    bool reduceMotion() const override { return values().reduceMotion; }
    bool reduceTransparency() const override { return values().reduceTransparency; }
    bool isScreenReaderRunning() const override { return values().screenReader; }

    WexBase::Cancellable observe(std::function<void()> changed) override {
        WexBase::UnfairLockGuard guard(lock_);
        const auto id = next_++;
        observers_[id] = std::make_shared<std::function<void()>>(std::move(changed));
        // The Cancellable holds only a weak reference, so it neither keeps the settings alive nor
        // touches them once they are gone.
        return WexBase::Cancellable([weak = weak_from_this(), id] {
            if (auto self = weak.lock()) {
                WexBase::UnfairLockGuard guard(self->lock_);
                self->observers_.erase(id);
            }
        });
    }

    void set(Values values) {
        // Observers run from a copy after the lock is released, so one may read the settings or
        // cancel itself without locking twice; one cancelled meanwhile still gets this round.
        std::vector<std::shared_ptr<std::function<void()>>> snapshot;
        {
            WexBase::UnfairLockGuard guard(lock_);
            values_ = values;
            for (const auto& [id, observer] : observers_) snapshot.push_back(observer);
        }
        for (const auto& observer : snapshot) (*observer)();
    }
    Values values() const {
        WexBase::UnfairLockGuard guard(lock_);
        return values_;
    }

private:
    mutable WexBase::UnfairLock lock_;
    Values values_ WEX_GUARDED_BY(lock_);
    std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> observers_ WEX_GUARDED_BY(lock_);
    std::uint64_t next_ WEX_GUARDED_BY(lock_) = 0;
};

} // namespace platform::display
