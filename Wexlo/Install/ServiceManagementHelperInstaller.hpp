#pragma once

// The one component that registers the helper as the user's login agent:
// it registers and unregisters the agent, reads and logs its status,
// notices when the user must approve the helper, and publishes that
// approval requirement for the settings window's sheet.
//
// GUARANTEES
// - activate() runs its work once per process; later calls do nothing.
// - Every call to the login-agent service runs on the calling thread, which
//   must not be the main queue (activate(), setEnabled(), refreshStatus()
//   are blocking and are called from background work); the published
//   properties change only on the main queue.
// - setEnabled() throws what the agent step threw, after logging it and
//   refreshing the status (callers log and wrap it).
// - approvalRequirement is present exactly while the helper is switched on
//   and the last refresh saw requiresApproval; it is skippable when the
//   second read no longer sees requiresApproval, or when the block is the
//   administrator's (the user cannot lift it).
//
//   auto installer = ServiceManagementHelperInstaller::make(options);   // in the settings application's runtime
//   background.async([installer] { installer->activate(); });
//   auto token = installer->approvalRequirement().sink([](const auto& requirement) { ... });

#include "Wexlo/Install/HelperPreferences.hpp"

#include "WexFoundation/Concurrency/Published.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/loginagent/LoginAgentService.hpp"

#include "WexBase/Cancellable.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Wexlo {

class ServiceManagementHelperInstaller : public std::enable_shared_from_this<ServiceManagementHelperInstaller> {
public:
    // What the settings window shows while the user must approve the helper.
    struct ApprovalRequired {
        std::string errorDescription;
        std::string title;
        std::string message;
        bool isSkippable = true;

        // "Permission Required" with the Login Items message, skippable.
        static const ApprovalRequired& helperInstall();
        friend bool operator==(const ApprovalRequired&, const ApprovalRequired&) = default;
    };

    struct Options {
        // The helper's login agent.
        std::shared_ptr<platform::loginagent::LoginAgentService> agentService;
        HelperPreferences prefs;
        // Default: AppOnboardingFlow::isOnboardingRequired over the standard
        // defaults and `prefs`.
        std::function<bool()> isOnboardingRequired{};
        // Where older builds put the machine-wide agent property list.
        std::filesystem::path machineLaunchAgentsFolder = "/Library/LaunchAgents";
        // Default: the user's real home folder.
        std::filesystem::path homeDirectory{};
        // Default: the main queue in force when made.
        std::optional<platform::dispatch::DispatchQueue> mainQueue{};
        // Runs the status reads after the application became active. Default: a queue of its own.
        std::optional<platform::dispatch::DispatchQueue> background{};
    };

    static std::shared_ptr<ServiceManagementHelperInstaller> make(Options options);

    // The notification the settings application posts on the default centre
    // each time it becomes active.
    static const std::string& applicationDidBecomeActiveNotification();

    // Once per process, at launch: logs legacy property lists, refreshes the
    // status, follows did-become-active and, unless onboarding is due,
    // re-registers the agent when the preference says the helper is on.
    void activate();
    // Log their own name, then setEnabled(true) or setEnabled(false).
    void installHelper();
    void uninstallHelper();
    // Switches the legacy login item off, changes the agent's state and
    // refreshes the status; throws the agent step's failure.
    void setEnabled(bool enabled);
    // Re-reads the status into requiresUserIntervention and approvalRequirement;
    // throws LoginAgentError when the session cannot tell it.
    void refreshStatus();

    const WexFoundation::Published<bool>& requiresUserIntervention() const { return requiresUserIntervention_; }
    const WexFoundation::Published<std::optional<ApprovalRequired>>& approvalRequirement() const {
        return approvalRequirement_;
    }
    const std::shared_ptr<platform::loginagent::LoginAgentService>& agentService() const { return options_.agentService; }

private:
    explicit ServiceManagementHelperInstaller(Options options);

    void logStatusAndRefresh();
    void changeServiceState(bool enabled);
    void checkLegacyPropertyLists();

    Options options_;
    WexFoundation::DiskLog logger_;
    WexFoundation::Published<bool> requiresUserIntervention_{false};
    WexFoundation::Published<std::optional<ApprovalRequired>> approvalRequirement_{std::nullopt};
    std::atomic<bool> activated_{false};
    WexBase::Cancellable becameActive_;
};

} // namespace Wexlo
