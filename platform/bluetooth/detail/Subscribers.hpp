#pragma once

// A list of callbacks with cancellation tokens, delivered outside the list's
// lock from a snapshot. After a token's cancel() returns, its callback is not
// running and never runs again, unless cancel() was called from inside that
// callback (then it only never runs again).

#include "WexBase/Cancellable.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::bluetooth::detail {

template <class... Arguments>
class Subscribers {
public:
    using Handler = std::function<void(const Arguments&...)>;

    Subscribers() : state_(std::make_shared<State>()) {}

    WexBase::Cancellable add(Handler handler) {
        auto entry = std::make_shared<Entry>();
        entry->handler = std::move(handler);
        std::uint64_t key = 0;
        {
            std::lock_guard lock(state_->mutex);
            key = ++state_->nextKey;
            state_->entries.emplace(key, entry);
        }
        return WexBase::Cancellable([weak = std::weak_ptr<State>(state_), entry, key] {
            if (auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                state->entries.erase(key);
            }
            // Wait for a delivery on another thread to finish.
            if (entry->deliveringThread == std::this_thread::get_id()) {
                entry->active = false;
                return;
            }
            std::lock_guard lock(entry->mutex);
            entry->active = false;
        });
    }

    // Calls one handler on the calling thread: for "the current value on subscription".
    static void deliverTo(const Handler& handler, const Arguments&... arguments) { handler(arguments...); }

    void send(const Arguments&... arguments) const {
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard lock(state_->mutex);
            snapshot.reserve(state_->entries.size());
            for (const auto& [key, entry] : state_->entries) snapshot.push_back(entry);
        }
        for (const auto& entry : snapshot) {
            std::lock_guard lock(entry->mutex);
            if (!entry->active) continue;
            entry->deliveringThread = std::this_thread::get_id();
            entry->handler(arguments...);
            entry->deliveringThread = std::thread::id{};
        }
    }

    bool empty() const {
        std::lock_guard lock(state_->mutex);
        return state_->entries.empty();
    }

private:
    struct Entry {
        std::mutex mutex;
        Handler handler;
        bool active = true;
        std::atomic<std::thread::id> deliveringThread{};
    };
    struct State {
        mutable std::mutex mutex;
        std::uint64_t nextKey = 0;
        std::map<std::uint64_t, std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<State> state_;
};

} // namespace platform::bluetooth::detail
