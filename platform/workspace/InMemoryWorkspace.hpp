#pragma once

// A scripted workspace for the tests of its callers: the test adds
// applications and running processes, makes launches fail, ends
// applications, and reads what was launched.
//
//   InMemoryWorkspace workspace;
//   workspace.addApplication({.identifier = "org.example.Player", .name = "Player"});
//   workspace.setRunning("org.example.Player", {4242});
//   workspace.terminate("org.example.Player");   // observers hear it on their queues

#include "platform/workspace/Workspace.hpp"

#include "platform/dispatch/NotificationCenter.hpp"

#include "WexBase/UnfairLock.hpp"

#include <map>

namespace platform::workspace {

class InMemoryWorkspace final : public Workspace {
public:
    void addApplication(Application application);
    void removeApplication(const std::string& identifier);
    void setRunning(const std::string& identifier, std::vector<pid_t> processes);
    // Launches fail with `failure` from now on (none: they succeed).
    void setLaunchFailure(std::optional<std::string> failure);
    // Marks the application's processes ended and tells the observers.
    void terminate(const std::string& identifier);
    std::vector<std::string> launched() const;
    // The URLs openURL accepted, in order (refused ones are not kept).
    std::vector<std::string> openedURLs() const;
    // The paths revealFile was given, in order.
    std::vector<std::string> revealedFiles() const;

    std::vector<Application> applications() const override;
    std::optional<Application> applicationForIdentifier(std::string_view identifier) const override;
    std::vector<RunningApplication> runningApplications(std::string_view identifier) const override;
    void openApplication(std::string_view identifier, platform::dispatch::DispatchQueue queue,
                         std::function<void(std::optional<std::string> failure)> completion) override;
    WexBase::Cancellable observeTerminations(platform::dispatch::DispatchQueue queue,
                                             std::function<void(const std::string& identifier)> terminated) override;
    bool openURL(std::string_view url) override;
    void revealFile(const std::string& path) override;

private:
    mutable WexBase::UnfairLock lock_;
    std::map<std::string, Application, std::less<>> applications_ WEX_GUARDED_BY(lock_);
    std::map<std::string, std::vector<pid_t>, std::less<>> running_ WEX_GUARDED_BY(lock_);
    std::optional<std::string> launchFailure_ WEX_GUARDED_BY(lock_);
    std::vector<std::string> launched_ WEX_GUARDED_BY(lock_);
    std::vector<std::string> openedURLs_ WEX_GUARDED_BY(lock_);
    std::vector<std::string> revealedFiles_ WEX_GUARDED_BY(lock_);
    platform::dispatch::NotificationCenter terminations_;
};

} // namespace platform::workspace
