#pragma once

// Removes the installed application.
//
// A distribution install (the program below /usr, or a file that is not
// this user's) is never touched: the task fails with
// UNINSTALL_DELETE_SHELL_APP_ERROR_MESSAGE_FORMAT, which points to the
// package manager and names the program's path. A local install
// (`cmake --install` to a prefix of the user's) is moved to the trash file
// by file from the manifest the install wrote, <prefix>/share/wexlo/
// install_manifest.txt; each listed file must lie in the prefix, be no
// folder and belong to the user, else it stays and the task fails. No
// manifest: the same failure. The moves run in one worker job; the outcome is
// reported on the main queue.

#include "Wexlo/Uninstall/UninstallerTask.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace Wexlo {

class RemoveShellAppUninstallTask final : public UninstallerTask {
public:
    static constexpr const char* kClassName = "RemoveShellAppUninstallTask";
    static bool isApplicable(const UninstallContext&) { return true; }

    explicit RemoveShellAppUninstallTask(UninstallContext context);

    std::string className() const override { return kClassName; }
    std::string localizedTitle() const override { return {}; }
    std::string localizedDescription() const { return {}; }
    void perform(Completion completion) override;

    // The manifest of the install the program belongs to: the nearest
    // <ancestor>/share/wexlo/install_manifest.txt; none for a distribution install.
    static std::optional<std::filesystem::path> installManifest(const std::filesystem::path& executable);

private:
    UninstallContext context_;
};

} // namespace Wexlo
