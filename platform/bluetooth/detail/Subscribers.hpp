#pragma once

// A list of callbacks with cancellation tokens, delivered outside the list's
// lock from a snapshot. After a token's cancel() returns, its callback is not
// running and never runs again, unless cancel() was called from inside that
// callback (then it only never runs again).

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace platform::bluetooth::detail {

template <class... Arguments>
class Subscribers {
public:
    using Handler = std::function<void(const Arguments&...)>;

    Subscribers() : state_(std::make_shared<State>()) {}

    WexBase::Cancellable add(Handler handler) {
        auto entry = std::make_shared<Entry>(std::move(handler));
        std::uint64_t key = 0;
        {
            WexBase::UnfairLockGuard lock(state_->lock);
            key = ++state_->nextKey;
            state_->entries.emplace(key, entry);
        }
        return WexBase::Cancellable([weak = std::weak_ptr<State>(state_), entry, key] {
            if (auto state = weak.lock()) {
                WexBase::UnfairLockGuard lock(state->lock);
                state->entries.erase(key);
            }
            // Wait for a delivery on another thread to finish.
            if (entry->deliveringThread == std::this_thread::get_id()) {
                deactivateInItsOwnDelivery(*entry);
                return;
            }
            WexBase::UnfairLockGuard lock(entry->lock);
            entry->active = false;
        });
    }

    // Calls one handler on the calling thread: for "the current value on subscription".
    static void deliverTo(const Handler& handler, const Arguments&... arguments) { handler(arguments...); }

    void send(const Arguments&... arguments) const {
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            WexBase::UnfairLockGuard lock(state_->lock);
            snapshot.reserve(state_->entries.size());
            for (const auto& [key, entry] : state_->entries) snapshot.push_back(entry);
        }
        for (const auto& entry : snapshot) {
            WexBase::UnfairLockGuard lock(entry->lock);
            if (!entry->active) continue;
            entry->deliveringThread = std::this_thread::get_id();
            entry->handler(arguments...);
            entry->deliveringThread = std::thread::id{};
        }
    }

    bool empty() const {
        WexBase::UnfairLockGuard lock(state_->lock);
        return state_->entries.empty();
    }

private:
    struct Entry {
        explicit Entry(Handler handler) : handler(std::move(handler)) {}
        const Handler handler;
        WexBase::UnfairLock lock; // held while the handler runs
        bool active WEX_GUARDED_BY(lock) = true;
        std::atomic<std::thread::id> deliveringThread{};
    };
    struct State {
        WexBase::UnfairLock lock;
        std::uint64_t nextKey WEX_GUARDED_BY(lock) = 0;
        std::map<std::uint64_t, std::shared_ptr<Entry>> entries WEX_GUARDED_BY(lock);
    };

    // The delivery running on this thread (send) holds entry.lock already.
    static void deactivateInItsOwnDelivery(Entry& entry) WEX_NO_THREAD_SAFETY_ANALYSIS { entry.active = false; }

    std::shared_ptr<State> state_;
};

} // namespace platform::bluetooth::detail
