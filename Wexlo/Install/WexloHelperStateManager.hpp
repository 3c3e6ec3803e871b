#pragma once

// What the settings application asks about the helper as a program on disk
// and as a running process: where its executable lies, its identity, whether
// it runs, which build of the settings application last started it, and
// whether that build has changed since. It changes nothing in the system.
//
// GUARANTEES
// - helperAppURL and helperAppBundle are read once per process.
// - runningHelperApplication is the checked owner of the helper's bus name
//   (HelperProcessLocator), its termination re-read at each call; none with
//   a log line when the helper's identity cannot be read or it does not run.
// - performIfBuildChanged() runs the block synchronously, at most once, and
//   before the new build is written.
//
//   auto state = std::make_shared<WexloHelperStateManager>(options);
//   state->performIfBuildChanged([&] { restartHelper(); });

#include "WexFoundation/Logging/DiskLog.hpp"

#include "platform/identity/ExecutableIdentity.hpp"
#include "platform/workspace/Workspace.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform::defaults {
class Defaults;
}

namespace Wexlo {

class WexloHelperStateManager {
public:
    // Builds below this one registered the helper the way used before the current one.
    static constexpr std::int64_t kPreVenturaBuildThreshold = 720;

    struct Options {
        // Default: installedHelperExecutable().
        std::filesystem::path helperAppURL{};
        // The checked owner of the helper's bus name (given the helper's
        // identifier): its process id, or none.
        std::function<std::optional<pid_t>(const std::string& identifier)> findRunningHelper{};
        // Default: the standard defaults.
        platform::defaults::Defaults* standardDefaults = nullptr;
        // Default: WexFoundation::appBuildNumber().
        std::function<std::int64_t()> appBuildNumber{};
        // Default: ProcessInfo::isSwiftUIPreview() (never on this platform).
        std::function<bool()> isPreviewHost{};
    };

    explicit WexloHelperStateManager(Options options);

    // The helper executable of this installation: the build tree's when this
    // program runs from the build tree, else <prefix>/libexec/wexlo/WexloHelper.
    static std::filesystem::path installedHelperExecutable();

    const std::filesystem::path& helperAppURL() const { return options_.helperAppURL; }
    // The helper's recorded identity (its bundle identifier is the identifier); none when unreadable.
    const std::optional<platform::identity::ExecutableIdentity>& helperAppBundle() const;
    std::optional<platform::workspace::RunningApplication> runningHelperApplication() const;

    std::optional<std::string> appBuildWhenHelperLastStarted() const;
    // Stores the text (logged) when it differs; none changes nothing.
    void setAppBuildWhenHelperLastStarted(const std::optional<std::string>& build);
    bool needsPreVenturaAgentMigration() const;
    void performIfBuildChanged(const std::function<void()>& block);

    // WMDisableHelperInstall, or a preview host.
    bool isHelperInstallDisabledByArgument() const;

private:
    Options options_;
    WexFoundation::DiskLog logger_;
    mutable std::once_flag bundleOnce_;
    mutable std::optional<platform::identity::ExecutableIdentity> bundle_;
};

// A recorded build as text: a decimal integer with an optional sign that
// fits 64 bits; none otherwise (empty, "abc", "1 2").
std::optional<std::int64_t> parseRecordedBuild(const std::string& text);

} // namespace Wexlo
