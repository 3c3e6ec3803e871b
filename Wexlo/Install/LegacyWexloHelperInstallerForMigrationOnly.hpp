#pragma once

// The helper installer of older builds, reduced to the uninstall that the
// migration needs: a per-user launch-agent property list and a session login
// item. No build for this system installed the helper that way, so on a
// clean machine every step finds nothing; the steps keep their locations,
// lines and outcomes so that the migration reads as it always has. Nothing
// here changes permissions or runs launchctl (both logged as skipped).
//
// GUARANTEES
// - uninstallHelperWithCompletion() runs synchronously and calls the
//   completion, if any, before it returns: true when the property list was
//   removed, false when it could not be (also when there was none).
// - A legacy helper is stopped only as the checked owner of the helper's bus
//   name (runningLegacyHelper), never by name.

#include "Wexlo/Install/LSSharedFileList.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace platform::defaults {
class Defaults;
}

namespace Wexlo {

class LegacyWexloHelperInstallerForMigrationOnly {
public:
    struct Options {
        // Default: the user's real home folder.
        std::filesystem::path homeDirectory{};
        std::filesystem::path helperAppURL{};
        // Default: the session login items.
        std::shared_ptr<LSSharedFileList> fileList{};
        // The checked owner of the legacy helper's name (kHelperAppBundleID).
        std::function<std::optional<pid_t>()> runningLegacyHelper{};
        // Default: the standard defaults.
        platform::defaults::Defaults* standardDefaults = nullptr;
    };

    explicit LegacyWexloHelperInstallerForMigrationOnly(Options options);

    // <home>/Library/LaunchAgents/<vendor prefix>.WexloHelper.plist
    const std::filesystem::path& userLaunchdPlistInstallURL() const { return userLaunchdPlistInstallURL_; }
    const std::filesystem::path& effectiveLaunchdPlistInstallURL() const { return userLaunchdPlistInstallURL_; }
    const std::filesystem::path& helperAppURL() const { return options_.helperAppURL; }

    // The property list's "____WexloHelperLaunchdPlistVersion", else the
    // defaults' "userDefaultsInstalledLaunchdPlistVersionNumber" (absent: 0).
    std::int64_t installedLaunchdPlistVersionNumber() const;
    void resetLaunchdPlistVersionNumber();
    // WMDisableHelperInstall is true or the process is a preview host.
    static bool isHelperInstallDisabledByArgument(const platform::defaults::Defaults& standardDefaults);

    void uninstallHelperWithCompletion(const std::function<void(bool success)>& completion);
    void launchControlUnload(const std::filesystem::path& plistPath);

private:
    LSSharedFileList& fileList();

    Options options_;
    std::filesystem::path userLaunchdPlistInstallURL_;
    WexFoundation::DiskLog logger_;
};

} // namespace Wexlo
