#pragma once

// The collaborators of the uninstall tasks, handed to each task type's
// applicability check and factory. The settings application fills it once;
// tests fill it with in-memory parts and temporary folders.

#include "platform/dispatch/DispatchQueue.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace platform::keychain {
class Store;
}
namespace platform::ui {
class AlertPresenter;
}

namespace Wexlo {

class WexloHelperInstallerV2;

struct UninstallContext {
    // Disables the helper (RemoveWexloHelperTask).
    std::shared_ptr<WexloHelperInstallerV2> installer{};
    // Asks before the preferences go (DeletePreferencesUninstallTask).
    std::shared_ptr<platform::ui::AlertPresenter> alerts{};
    // Our keychain items, removed with the preferences.
    std::shared_ptr<platform::keychain::Store> keychain{};
    // Runs the blocking work (applicability reads, moves to the trash).
    platform::dispatch::DispatchQueue worker{"Uninstall"};
    // The helper's autostart entry; its presence counts as a registration.
    std::filesystem::path autostartEntry{};
    // The running program; default: /proc/self/exe.
    std::filesystem::path executable{};
    // The trash items go to; default: the user's home trash.
    std::filesystem::path trash{};
};

} // namespace Wexlo
