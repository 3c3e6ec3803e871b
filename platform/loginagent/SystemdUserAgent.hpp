#pragma once

// A login agent as a systemd user unit, managed over the session bus
// (org.freedesktop.systemd1, the user's manager), for this user only.
//
// GUARANTEES
// - status() maps the unit file's state: enabled(-runtime) → enabled;
//   disabled, linked(-runtime) → notRegistered; masked(-runtime) →
//   requiresApproval; no such unit → notFound; anything else → unknown.
// - registerAgent() links the given unit file first (a build tree's copy),
//   enables the unit, reloads the manager and starts the unit, waiting for
//   its job to end; a job that ends other than "done" fails.
//   unregisterAgent() stops the unit (waiting for the job) and disables it;
//   restartAgent() restarts it (waiting for the job); unmask() lifts the
//   user's mask and reloads.
// - Each bus call has the deadline given (30 s), and each job wait the same
//   again; a call that finds no answer throws LoginAgentError (timedOut).
// - Before a job it waits for, the agent subscribes to the manager's signals
//   (the manager sends job ends only to subscribers).
// - Job ends are heard only from the owner of org.freedesktop.systemd1, on
//   a loop thread of this object; the calls themselves run on the caller's
//   thread (never the main queue), one at a time.
// - Only the fixed unit name and file given here ever reach the manager.
//
//   auto agent = SystemdUserAgent::connect({.unitName = "wexlo-helper.service"});
//   if (agent && agent->runsGraphicalSession()) agent->registerAgent();

#include "platform/loginagent/LoginAgentService.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform::loginagent {

class SystemdUserAgent final : public LoginAgentService {
public:
    struct Options {
        // "<name>.service"; [A-Za-z0-9._-] only.
        std::string unitName;
        // A unit file outside the manager's folders to link before enabling.
        std::optional<std::filesystem::path> unitFileToLink{};
        // Where an administrator masks units for every user.
        std::filesystem::path administratorUnitFolder = "/etc/systemd/user";
        std::chrono::milliseconds callTimeout = std::chrono::seconds(30);
    };

    // Connects to the session bus; none when there is no session bus or the
    // unit name is not plain. Nothing is asked of the manager yet.
    static std::shared_ptr<SystemdUserAgent> connect(Options options);
    ~SystemdUserAgent() override;

    // Whether a user manager answers on the bus.
    bool managerAnswers();
    // Whether the manager runs the graphical session (graphical-session.target
    // is active), so that what it starts can reach the desktop.
    bool runsGraphicalSession();

    LoginAgentStatus status() override;
    // Masked, and the mask lies in the administrator's folder.
    bool isBlockedByAdministrator() override;
    void registerAgent() override;
    void unregisterAgent() override;
    void restartAgent() override;
    void unmask() override;
    std::string description() const override;

    struct Impl;

private:
    explicit SystemdUserAgent(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

} // namespace platform::loginagent
