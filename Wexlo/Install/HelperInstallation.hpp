#pragma once

// The helper installation's services as the settings application runs them,
// built in one place for its runtime to install as the shared instances:
// the login agent the session uses (systemd user unit wexlo-helper.service,
// else the autostart entry), the helper found as the checked owner of its
// bus name, the state manager, the legacy installer, the registration and
// the installer road.
//
//   auto installation = HelperInstallation::make(Transport::sessionBus(), HelperPreferences::over(prefs));
//   installation.serviceManagement->activate();

#include "Wexlo/Install/HelperPreferences.hpp"
#include "Wexlo/Install/HelperProcessLocator.hpp"
#include "Wexlo/Install/WexloHelperInstallerV2.hpp"

#include "platform/loginagent/LoginAgentService.hpp"
#include "platform/xpc/Transport.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace Wexlo {

struct HelperInstallation {
    // The helper's user unit.
    static constexpr const char* kUnitName = "wexlo-helper.service";

    struct Options {
        std::shared_ptr<platform::xpc::Transport> transport;
        HelperPreferences prefs;
        // Default: WexloHelperStateManager::installedHelperExecutable().
        std::filesystem::path helperExecutable{};
        // The unit file to link: default the build tree's copy when this
        // program runs from the build tree and the copy exists; an installed
        // unit needs none.
        std::optional<std::filesystem::path> unitFileToLink{};
        // Default: the user's autostart folder.
        std::filesystem::path autostartFolder{};
    };

    std::shared_ptr<HelperProcessLocator> locator;   // null when the helper's identity cannot be read
    // The helper's autostart entry (where the autostart agent writes it),
    // which the uninstaller removes.
    std::filesystem::path autostartEntry;
    std::shared_ptr<platform::loginagent::LoginAgentService> agent;
    std::shared_ptr<WexloHelperStateManager> stateManager;
    std::shared_ptr<LegacyWexloHelperInstallerForMigrationOnly> legacyInstaller;
    std::shared_ptr<ServiceManagementHelperInstaller> serviceManagement;
    std::shared_ptr<WexloHelperInstallerV2> installer;

    // Asks the session bus which agent to use: blocks, so never on the main queue.
    static HelperInstallation make(Options options);
};

} // namespace Wexlo
