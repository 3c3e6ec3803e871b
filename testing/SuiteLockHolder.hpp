#pragma once
// A settings suite's file lock held by the test: every write of the suite
// waits for it, as for another process's write; and a store queue kept busy.
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/posix/FileLock.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace WexTesting {

// Holds the settings suite's file lock, the lock every write of the store
// takes, until release() or, at the latest, after `bound` (so a write made on
// the GUI thread ends the click late instead of never, and the test says so).
class SuiteLockHolder {
public:
    SuiteLockHolder(const std::filesystem::path& suiteFile, std::chrono::seconds bound)
        : lock_(platform::posix::FileLock::acquire(suiteFile.string() + ".lock", platform::posix::LockMode::exclusive)),
          releaser_([this, bound] {
              std::unique_lock guard(mutex_);
              wake_.wait_for(guard, bound, [this] { return releaseRequested_; });
              lock_.reset();
              released_ = true;
          }) {}
    ~SuiteLockHolder() { release(); }

    void release() {
        {
            std::lock_guard guard(mutex_);
            releaseRequested_ = true;
        }
        wake_.notify_all();
        if (releaser_.joinable()) releaser_.join();
    }
    bool released() const { return released_; }

private:
    std::optional<platform::posix::FileLock> lock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool releaseRequested_ = false;
    std::atomic<bool> released_{false};
    std::thread releaser_;
};

// Keeps a store queue busy, as a write of another key waiting for the
// settings file would, until release() or, at the latest, after `bound`: a
// write queued meanwhile runs only afterwards. (A store whose scopes have no
// suite file in a test, such as the registry's, is held back this way.)
class StoreQueueHolder {
public:
    StoreQueueHolder(const platform::dispatch::DispatchQueue& queue, std::chrono::seconds bound)
        : state_(std::make_shared<State>()), queue_(queue) {
        queue_.async([state = state_, bound] {
            std::unique_lock guard(state->mutex);
            state->wake.wait_for(guard, bound, [&] { return state->releaseRequested; });
            state->released = true;
        });
    }
    ~StoreQueueHolder() { release(); }

    void release() {
        {
            std::lock_guard guard(state_->mutex);
            state_->releaseRequested = true;
        }
        state_->wake.notify_all();
    }
    bool released() const { return state_->released; }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        bool releaseRequested = false;
        std::atomic<bool> released{false};
    };
    std::shared_ptr<State> state_;
    platform::dispatch::DispatchQueue queue_;
};

} // namespace WexTesting
