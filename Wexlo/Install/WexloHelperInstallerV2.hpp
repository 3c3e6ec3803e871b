#pragma once

// The settings application's single road for switching the helper on and
// off and keeping its registration healthy across updates: around the agent
// registration it removes older installations, restarts the helper when the
// application's build changed, tells the running helper before it is
// stopped, and clears the widget caches after an upgrade.
//
// GUARANTEES
// - setHelperEnabled() calls its completion exactly once: at once on the
//   caller's thread when installation is disabled by WMDisableHelperInstall
//   (or a preview host), else from background work once the agent step has
//   run, with nullopt for success or the InstallError that ended it (a
//   failure that is no InstallError becomes INSTALL_FAILED_MESSAGE).
// - Disabling tells the helper's checked bus owner shellAppWillRestartHelper
//   before anything else changes; enabling never does.
// - The legacy removal runs at most once per installer (an atomic flag set
//   with exchange), whichever thread gets there first.
// - A restart is: disable, then 0.1 s after the disable completed enable on
//   the main queue, the build recorded, and 1.0 s later the widget caches
//   cleared, on the main queue's clock.
// - No login-agent call runs on the main queue.
//
//   auto installer = WexloHelperInstallerV2::make(options);   // in the settings application's runtime
//   installer->setHelperEnabled(true, [](auto failure) { ... });

#include "Wexlo/Install/HelperPreferences.hpp"
#include "Wexlo/Install/InstallError.hpp"
#include "Wexlo/Install/LegacyWexloHelperInstallerForMigrationOnly.hpp"
#include "Wexlo/Install/ServiceManagementHelperInstaller.hpp"
#include "Wexlo/Install/WexloHelperStateManager.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/loginagent/LoginAgentService.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace platform::defaults {
class Defaults;
}

namespace Wexlo {

class WexloHelperInstallerV2 : public std::enable_shared_from_this<WexloHelperInstallerV2> {
public:
    // nullopt: success.
    using Completion = std::function<void(const std::optional<InstallError>& failure)>;

    struct Options {
        std::shared_ptr<ServiceManagementHelperInstaller> serviceManagement;
        std::shared_ptr<WexloHelperStateManager> stateManager;
        std::shared_ptr<LegacyWexloHelperInstallerForMigrationOnly> legacyInstaller;
        // The login-item kind of registration (never used by this system's
        // builds). Default: one that reads notRegistered and unregisters without error.
        std::shared_ptr<platform::loginagent::LoginAgentService> loginItemService{};
        HelperPreferences prefs;
        // Default: the standard defaults.
        platform::defaults::Defaults* standardDefaults = nullptr;
        // Default: the main queue in force when made.
        std::optional<platform::dispatch::DispatchQueue> mainQueue{};
        // Runs the migration and the agent steps. Default: a concurrent queue of its own.
        std::optional<platform::dispatch::DispatchQueue> background{};
        // Tells the running helper shellAppWillRestartHelper (a one-way call
        // to the checked owner of its name).
        std::function<void()> postShellAppWillRestartHelper{};
        // The widget caches: cleared first, then the desktop's notification
        // centre restarted (in the background).
        std::function<void()> cleanChronoCache{};
        std::function<void()> restartNotificationCenter{};
        // Opens the desktop's settings for login items (the recovery action).
        std::function<void()> openSystemSettingsLoginItems{};
        // Default: WexFoundation::appBuildNumber().
        std::function<std::int64_t()> appBuildNumber{};
        // Whether the user quit the helper from its menu this session, and
        // forgetting it (an enable does). Default: WexFoundation::HelperQuitMark.
        std::function<bool()> wasQuitByUser{};
        std::function<void()> forgetQuitByUser{};
    };

    static std::shared_ptr<WexloHelperInstallerV2> make(Options options);

    // Once per launch, on the main queue: registers or restarts the helper
    // when a legacy install runs beside it, its build changed or it does not run.
    void ensureHelperRegistered();
    void setHelperEnabled(bool enabled, Completion completion);
    // Schedules the widget-cache clearing 1.0 s from now on the main queue.
    void clearWidgetCacheAfterUpgrade();

    const std::shared_ptr<WexloHelperStateManager>& stateManager() const { return options_.stateManager; }
    const std::shared_ptr<ServiceManagementHelperInstaller>& serviceManagement() const { return options_.serviceManagement; }

private:
    explicit WexloHelperInstallerV2(Options options);

    bool isHelperInstallDisabled() const;
    void performHelperRegistration();
    void scheduleHelperReenable();
    void setLoginItemStateWithModernAPI(bool enabled);
    void setAgentEnabled(bool enabled);
    void unregisterLoginItemMode();
    void migrateFromPreVenturaAgentModeIfNeeded();
    void removeLegacyHelperIfNeeded();
    bool legacyHelperIsInstalled() const;

    Options options_;
    WexFoundation::DiskLog logger_;
    std::atomic<bool> hasCheckedForLegacyHelperInCurrentSession_{false};
    // A restart (disable, then enable) under way: a second check meanwhile
    // (the settings window shown while the launch's runs) starts no other,
    // whose disable would end the helper the first one started.
    std::atomic<bool> restarting_{false};
};

} // namespace Wexlo
