/*
 * Plays a workspace from memory: setters script the state, queries read it back, and launches,
 * links and reveals are only recorded. One lock guards all the scripted and recorded state, and
 * the getters return copies taken under it. Terminations travel through a private notification
 * centre, from terminate() to the observers' queues. Completions and notifications go out after
 * the lock is released, so a callback may call the workspace again.
 */
#include "platform/workspace/InMemoryWorkspace.hpp"
#include "platform/workspace/OpenURL.hpp"

namespace platform::workspace {

namespace {
constexpr auto kTerminated = "InMemoryWorkspaceTerminated";
}

void InMemoryWorkspace::addApplication(Application application) {
    WexBase::UnfairLockGuard guard(lock_);
    // A copy for the key, so that it does not depend on the object being moved. An application
    // already added under the identifier is replaced.
    auto identifier = application.identifier;
    applications_[identifier] = std::move(application);
}

void InMemoryWorkspace::removeApplication(const std::string& identifier) {
    WexBase::UnfairLockGuard guard(lock_);
    // Its running processes stay listed, as the two maps are independent.
    applications_.erase(identifier);
}

void InMemoryWorkspace::setRunning(const std::string& identifier, std::vector<pid_t> processes) {
    WexBase::UnfairLockGuard guard(lock_);
    // Replaces the earlier list rather than adding to it. The identifier need not belong to an
    // added application.
    running_[identifier] = std::move(processes);
}

void InMemoryWorkspace::setLaunchFailure(std::optional<std::string> failure) {
    WexBase::UnfairLockGuard guard(lock_);
    launchFailure_ = std::move(failure);
}

void InMemoryWorkspace::terminate(const std::string& identifier) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        running_.erase(identifier);
    }
    // Posted even when nothing was running under the identifier, so a test can end an application
    // it never started. The identifier travels as the notification's object.
    terminations_.post(platform::dispatch::Notification{.name = kTerminated, .userInfo = std::nullopt, .object = identifier});
}

std::vector<std::string> InMemoryWorkspace::launched() const {
    WexBase::UnfairLockGuard guard(lock_);
    return launched_;
}

std::vector<Application> InMemoryWorkspace::applications() const {
    WexBase::UnfairLockGuard guard(lock_);
    std::vector<Application> list;
    for (const auto& [identifier, application] : applications_) list.push_back(application);
    return list;
}

std::optional<Application> InMemoryWorkspace::applicationForIdentifier(std::string_view identifier) const {
    // The same check as in DesktopWorkspace, so an invalid identifier finds nothing even if a test
    // added it.
    if (!isApplicationIdentifier(identifier)) return std::nullopt;
    WexBase::UnfairLockGuard guard(lock_);
    const auto found = applications_.find(identifier);
    return found == applications_.end() ? std::nullopt : std::optional(found->second);
}

std::vector<RunningApplication> InMemoryWorkspace::runningApplications(std::string_view identifier) const {
    WexBase::UnfairLockGuard guard(lock_);
    std::vector<RunningApplication> list;
    // Gives one item for each process. An identifier never set and one set to an empty list look
    // the same to the caller.
    if (const auto found = running_.find(identifier); found != running_.end())
        for (const auto pid : found->second)
            list.push_back({.identifier = std::string(identifier), .processIdentifier = pid});
    return list;
}

void InMemoryWorkspace::openApplication(std::string_view identifier, platform::dispatch::DispatchQueue queue,
                                        std::function<void(std::optional<std::string> failure)> completion) {
    std::optional<std::string> failure;
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Recorded before the outcome is decided, so launched() also holds the attempts that
        // failed.
        launched_.emplace_back(identifier);
        // An unknown application takes precedence over the scripted failure, which applies only to
        // launches that would otherwise succeed.
        if (!isApplicationIdentifier(identifier) || !applications_.contains(identifier))
            failure = "No application " + std::string(identifier);
        else
            failure = launchFailure_;
    }
    // Delivered through the queue even though the outcome is known already, so callers meet the
    // asynchronous order they get from DesktopWorkspace.
    queue.async([completion = std::move(completion), failure] { completion(failure); });
}

WexBase::Cancellable InMemoryWorkspace::observeTerminations(
    platform::dispatch::DispatchQueue queue, std::function<void(const std::string& identifier)> terminated) {
    return terminations_.addObserver(kTerminated, nullptr, queue,
                                     [terminated = std::move(terminated)](const platform::dispatch::Notification& n) {
                                         // The pointer form of any_cast gives null for another
                                         // type instead of throwing. It must name the type
                                         // terminate() stores, or observers would hear nothing.
                                         if (const auto* identifier = std::any_cast<std::string>(&n.object))
                                             terminated(*identifier);
                                     });
}

bool InMemoryWorkspace::openURL(std::string_view url) {
    // The real filter decides, so a test sees the same refusals as DesktopWorkspace gives.
    if (!isOpenableURL(url)) return false;
    WexBase::UnfairLockGuard guard(lock_);
    openedURLs_.emplace_back(url);
    return true;
}

std::vector<std::string> InMemoryWorkspace::openedURLs() const {
    WexBase::UnfairLockGuard guard(lock_);
    return openedURLs_;
}

void InMemoryWorkspace::revealFile(const std::string& path) {
    WexBase::UnfairLockGuard guard(lock_);
    // Any path is kept as given, with no check that it exists.
    revealedFiles_.push_back(path);
}

std::vector<std::string> InMemoryWorkspace::revealedFiles() const {
    WexBase::UnfairLockGuard guard(lock_);
    return revealedFiles_;
}

} // namespace platform::workspace
