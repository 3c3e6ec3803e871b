/*
 * Keeps what callers pass in under one lock and plays scripted delegate callbacks on the main
 * queue. Operations with an argument to keep store it first and then append their name to the
 * shared call list; the flag setters store without recording. Each scripted callback looks up the
 * delegate on the calling thread and uses it on the main queue with the lock free, so the delegate
 * may call back into this object.
 */
#include "software-update/InMemoryUpdateBackend.hpp"

#include "platform/dispatch/MainQueue.hpp"

namespace WexSoftwareUpdate {

using platform::dispatch::mainQueue;
using platform::dispatch::postToMain;

void InMemoryUpdateBackend::record(std::string call) {
    WexBase::UnfairLockGuard guard(lock_);
    calls_.push_back(std::move(call));
}

// Null when no delegate was set or it is gone. The strong pointer outlives the guard, so callers
// use it without holding lock_.
std::shared_ptr<UpdateBackendDelegate> InMemoryUpdateBackend::delegate() const {
    WexBase::UnfairLockGuard guard(lock_);
    return delegate_.lock();
}

void InMemoryUpdateBackend::setDelegate(std::weak_ptr<UpdateBackendDelegate> delegate) {
    {
        // The inner block releases the guard before record(), which takes lock_ itself.
        WexBase::UnfairLockGuard guard(lock_);
        delegate_ = std::move(delegate);
    }
    record("setDelegate");
}

void InMemoryUpdateBackend::start() { record("start"); }

void InMemoryUpdateBackend::checkForUpdates(const std::any& sender) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Stored before the name is recorded, so a thread that sees "checkForUpdates" in calls()
        // also finds its sender.
        senders_.push_back(sender);
    }
    record("checkForUpdates");
}

void InMemoryUpdateBackend::checkForUpdateInformation() { record("checkForUpdateInformation"); }

bool InMemoryUpdateBackend::automaticallyChecksForUpdates() const {
    WexBase::UnfairLockGuard guard(lock_);
    return automaticallyChecks_;
}

void InMemoryUpdateBackend::setAutomaticallyChecksForUpdates(bool on) {
    WexBase::UnfairLockGuard guard(lock_);
    automaticallyChecks_ = on;
}

bool InMemoryUpdateBackend::automaticallyDownloadsUpdates() const {
    WexBase::UnfairLockGuard guard(lock_);
    return automaticallyDownloads_;
}

void InMemoryUpdateBackend::setAutomaticallyDownloadsUpdates(bool on) {
    WexBase::UnfairLockGuard guard(lock_);
    automaticallyDownloads_ = on;
}

void InMemoryUpdateBackend::setUserAgentString(std::string userAgent) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        userAgent_ = std::move(userAgent);
    }
    record("setUserAgentString");
}

std::vector<std::string> InMemoryUpdateBackend::calls() const {
    WexBase::UnfairLockGuard guard(lock_);
    return calls_;
}

std::string InMemoryUpdateBackend::userAgent() const {
    WexBase::UnfairLockGuard guard(lock_);
    return userAgent_;
}

std::vector<std::any> InMemoryUpdateBackend::senders() const {
    WexBase::UnfairLockGuard guard(lock_);
    return senders_;
}

void InMemoryUpdateBackend::finishLoadingAppcast(Appcast appcast) {
    // The delegate is looked up here, not when the block runs: the queued block keeps it alive,
    // and a later setDelegate does not redirect it.
    postToMain([delegate = delegate(), appcast = std::move(appcast)] {
        if (delegate) delegate->didFinishLoadingAppcast(appcast);
    });
}

void InMemoryUpdateBackend::showUpdate(AppcastItem item, UserUpdateState state) {
    postToMain([delegate = delegate(), item = std::move(item), state] {
        if (!delegate) return;
        delegate->didFindValidUpdate(item);
        // A user check gives true without asking the delegate. A scheduled find gives true if
        // gentle reminders are unsupported; otherwise the delegate's answer decides, so a false
        // there announces the find with showsItself false.
        const bool showsItself = state.userInitiated || !delegate->supportsGentleScheduledUpdateReminders() ||
                                 delegate->standardShouldHandleShowingScheduledUpdate(item, false);
        delegate->standardWillHandleShowingUpdate(showsItself, item, state);
    });
}

void InMemoryUpdateBackend::receiveUserAttention(AppcastItem item) {
    postToMain([delegate = delegate(), item = std::move(item)] {
        if (delegate) delegate->standardDidReceiveUserAttention(item);
    });
}

void InMemoryUpdateBackend::finishUpdateSession() {
    postToMain([delegate = delegate()] {
        if (delegate) delegate->standardWillFinishUpdateSession();
    });
}

std::optional<std::string> InMemoryUpdateBackend::askFeedURL() {
    const auto target = delegate();
    // The caller waits until the block has run, so capturing the local target by reference holds.
    // Without a delegate the answer is nullopt.
    return mainQueue().sync([&] { return target ? target->feedURLString() : std::nullopt; });
}

std::vector<std::string> InMemoryUpdateBackend::askSystemProfileKeys() {
    const auto target = delegate();
    return mainQueue().sync([&] { return target ? target->allowedSystemProfileKeys() : std::vector<std::string>{}; });
}

} // namespace WexSoftwareUpdate
