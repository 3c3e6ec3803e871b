#pragma once
// A settings suite's file lock held by the test: every write of the suite
// waits for it, as for another process's write.
#include "platform/posix/FileLock.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace WexloSettingsTesting {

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

} // namespace WexloSettingsTesting
