#pragma once

// One attempt to bring the helper up: its login agent is started, then the
// launcher waits for the helper's bus name to get an owner.
//
// GUARANTEES
// - attemptConnection() blocks (never call it on the main queue or the
//   transport's thread) and returns once the name has an owner; it throws
//   WexloHelperLauncher::Error when the agent cannot be started or nobody
//   owns the name within Options::timeout (10 s).
// - The agent is started through the login-agent layer only; nothing is
//   started by program name.
//
//   WexloHelperLauncher launcher({.agent = agent});
//   launcher.attemptConnection();   // throws WexloHelperLauncher::Error

#include "platform/loginagent/LoginAgentService.hpp"
#include "platform/xpc/Transport.hpp"

#include "WexBase/Error.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace WexUI {

class WexloHelperLauncher {
public:
    class Error : public WexBase::Error {
    public:
        using WexBase::Error::Error;
    };

    struct Options {
        // Required: the helper's login agent.
        std::shared_ptr<platform::loginagent::LoginAgentService> agent{};
        // Default: the session bus.
        std::shared_ptr<platform::xpc::Transport> transport{};
        // Default: kHelperAppBundleID().
        std::string helperName{};
        std::chrono::milliseconds timeout{std::chrono::seconds(10)};
        // Between two looks at the name.
        std::chrono::milliseconds pollInterval{std::chrono::milliseconds(100)};
    };

    // Throws std::invalid_argument without an agent.
    explicit WexloHelperLauncher(Options options);
    virtual ~WexloHelperLauncher() = default;

    virtual void attemptConnection();

private:
    bool nameHasOwner(std::chrono::milliseconds timeout) const;

    Options options_;
};

} // namespace WexUI
