/*
 * Tries the remedies for an agent kept from starting in a fixed order: lifting the user's own
 * block through the agent, then the desktop's settings program, then only a log line. The outcome
 * returned says which one took effect, and a LoginAgentError or a failed launch leads on to the
 * next step instead of reaching the caller.
 */
#include "platform/loginagent/LoginItemsSettings.hpp"

#include "platform/log/Logger.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "platform/posix/PosixError.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <cstdlib>

namespace platform::loginagent {

namespace {

const platform::log::Logger& logger() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("loginagent"), "LoginItemsSettings");
    return log;
}

// Output and errors go to null so that the settings program does not write into this process's
// streams.
bool launchDetached(const std::vector<std::string>& command) {
    try {
        posix::SpawnOptions options;
        options.arguments = command;
        options.output = posix::ChildStream::null;
        options.error = posix::ChildStream::null;
        posix::ChildProcess::spawnDetached(options);
        return true;
    } catch (const posix::PosixError&) {
        return false;
    }
}

} // namespace

LoginItemsSettingsOutcome openSystemSettingsLoginItems(LoginAgentService& agent, LoginItemsSettingsOptions options) {
    try {
        // An agent blocked by the administrator skips unmask(), as does one with any other status,
        // and goes on to the desktop settings.
        if (agent.status() == LoginAgentStatus::requiresApproval && !agent.isBlockedByAdministrator()) {
            agent.unmask();
            logger().notice("Lifted the user's block of " + agent.description());
            return LoginItemsSettingsOutcome::unmasked;
        }
    } catch (const LoginAgentError& error) {
        logger().error("Could not lift the block of " + agent.description() + ": " + error.errorDescription());
    }
    std::string desktop = options.currentDesktop;
    if (desktop.empty()) {
        const char* current = std::getenv("XDG_CURRENT_DESKTOP");
        desktop = current ? current : "";
    }
    // XDG_CURRENT_DESKTOP may list several names separated by colons, hence a search and not a
    // comparison.
    if (desktop.find("KDE") != std::string::npos) {
        const auto launch = options.launch ? options.launch : launchDetached;
        if (launch({"systemsettings", "kcm_autostart"})) return LoginItemsSettingsOutcome::openedDesktopSettings;
    }
    logger().notice("No login items settings to open on this desktop");
    return LoginItemsSettingsOutcome::nothingToOpen;
}

} // namespace platform::loginagent
