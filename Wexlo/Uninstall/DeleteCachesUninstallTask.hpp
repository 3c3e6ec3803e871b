#pragma once

// Moves the product's caches and data folders to the user's trash: the
// cache and state folders, the application-support folder and the app-group
// container (platform/paths), those that exist. The keychain's file store
// and the preferences are the preferences task's.
//
// SAFETY
// - Only folders below the product's own roots: each XDG folder named
//   "wexlo", or WEXLO_HOME, which must be a folder of this user (not a link).
//   Anything else refuses the whole task.
// - No link is followed: a link in place of a folder (or of a folder on the
//   way to it) is left alone and reported.
// - A folder holding the running program is left alone and reported.
// - Nothing is copied: a folder on another file system than the trash stays
//   and is reported. No process is stopped.
// One worker job moves everything; the outcome is reported on the main
// queue: any folder left behind is UNINSTALL_CACHES_NOT_DELETED_ERROR_MESSAGE.

#include "Wexlo/Uninstall/UninstallerTask.hpp"

#include "platform/log/Logger.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace Wexlo {

class DeleteCachesUninstallTask final : public UninstallerTask {
public:
    static constexpr const char* kClassName = "DeleteCachesUninstallTask";
    static bool isApplicable(const UninstallContext&) { return true; }

    explicit DeleteCachesUninstallTask(UninstallContext context);

    std::string className() const override { return kClassName; }
    std::string localizedTitle() const override { return {}; }
    std::string localizedDescription() const { return {}; }
    void perform(Completion completion) override;

    // The folders this task removes, in order, as platform/paths names them now.
    static std::vector<std::filesystem::path> pathsWithinUserLibraryToDelete();
    // None: nothing is stopped on this system.
    static std::vector<std::string> processesToRestart() { return {}; }

private:
    UninstallContext context_;
    platform::log::Logger logger_;
};

} // namespace Wexlo
