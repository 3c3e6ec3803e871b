/*
 * Keeps one worker thread that builds the phones' line from the preference, the attached ids and a
 * probe of usbmuxd, and says it only when the text changed. The other methods change the shared
 * state under lock_, and found(), lost() and stop() also wake the worker. The worker copies the
 * facts under the lock, then probes and speaks with it released, so a slow probe does not hold up
 * found() or lost().
 */
#include "WexCore/Feeds/Status/PhoneStatus.hpp"

#include "WexCore/Feeds/Status/FeedsStatusLines.hpp"

#include "WexIMD/Source/Runner/IMDSystemBUID.hpp"

#include <chrono>

namespace WexCore {

void PhoneStatus::start(bool enabled) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        enabled_ = enabled;
    }
    thread_ = std::thread([this] { run(); });
}

void PhoneStatus::found(const std::string& id) {
    WexBase::UnfairLockGuard guard(lock_);
    attached_.insert(id);
    changed_.notify_one();
}

void PhoneStatus::lost(const std::string& id) {
    WexBase::UnfairLockGuard guard(lock_);
    attached_.erase(id);
    changed_.notify_one();
}

void PhoneStatus::stop() {
    {
        WexBase::UnfairLockGuard guard(lock_);
        stopping_ = true;
        changed_.notify_one();
    }
    // Joined with the lock released, since run() needs lock_ to see stopping_.
    if (thread_.joinable()) thread_.join();
}

void PhoneStatus::run() {
    std::string last;
    while (true) {
        FeedsStatus::PhoneFacts facts;
        {
            WexBase::UnfairLockGuard guard(lock_);
            if (stopping_) return;
            facts.enabled = enabled_;
            facts.attached = attached_.size();
        }
        facts.usbmuxdAnswers = facts.enabled && WexIMD::IMDCopySystemBUID().has_value();
        const auto line = FeedsStatus::phonesStatusLine(facts);
        if (line != last) say_(line);
        last = line;
        if (!facts.enabled) return;
        WexBase::UnfairUniqueLock lock(lock_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // A wake without a new count, such as an id found twice, goes back to waiting for the same
        // deadline.
        while (!stopping_ && attached_.size() == facts.attached &&
               changed_.wait_until(lock, deadline) != std::cv_status::timeout) {
        }
    }
}

} // namespace WexCore
