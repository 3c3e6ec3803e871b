/*
 * Answers whether the helper runs, which application build last started it, and whether that build
 * calls for a restart or a migration. The helper's identity is read once from its executable and
 * used to look up its process. The build is kept as text in the defaults, where
 * performIfBuildChanged() compares it as text and needsPreVenturaAgentMigration() compares it as a
 * number. Because both read the same entry, the moment it is overwritten matters to callers.
 */
#include "Wexlo/Install/WexloHelperStateManager.hpp"

#include "Wexlo/Install/HelperInstallLog.hpp"

#include "WexFoundation/Host/ProcessInfo.hpp"
#include "WexFoundation/Version/AppVersion.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/workspace/ProcessLiveness.hpp"

#include "wexlo/BuildSettings.hpp"

#include <charconv>
#include <mutex>
#include <system_error>

namespace Wexlo {

namespace {

constexpr const char* kBuildKey = "appBuildWhenHelperLastStarted";

} // namespace

// Accepts the text only if all of it is one number that fits 64 bits: "+12" gives 12 and "-5"
// gives -5, while "12a", "+", an empty string and an overflowing number give nullopt.
std::optional<std::int64_t> parseRecordedBuild(const std::string& text) {
    std::string_view digits = text;
    // from_chars takes a leading "-" but no "+".
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        // Without this test "+-5" would lose its plus sign and be read as -5.
        if (!digits.empty() && digits.front() == '-') return std::nullopt;
    }
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// A program running from inside the build tree gets that tree's helper; otherwise the path under
// the installation prefix is used. canonical() returns an empty path on failure, so testing both
// paths for emptiness covers either call, although the second overwrites the error of the first.
std::filesystem::path WexloHelperStateManager::installedHelperExecutable() {
    std::error_code error;
    const auto buildTree = std::filesystem::canonical(wexlo::build::binaryDirectory, error);
    const auto self = std::filesystem::canonical("/proc/self/exe", error);
    if (!buildTree.empty() && !self.empty() && platform::identity::pathLiesInside(self, buildTree)) {
        return buildTree / "helper" / "WexloHelper";
    }
    return platform::identity::installationPrefix() / "libexec" / "wexlo" / "WexloHelper";
}

WexloHelperStateManager::WexloHelperStateManager(Options options)
    : options_(std::move(options)), logger_(HelperInstallLog::helperInstall().prefixed("StateManager")) {
    // Has to be settled before the first helperAppBundle() call, which reads this path and keeps
    // the result.
    if (options_.helperAppURL.empty()) options_.helperAppURL = installedHelperExecutable();
    if (!options_.standardDefaults) options_.standardDefaults = &platform::defaults::Defaults::standard();
    if (!options_.appBuildNumber) options_.appBuildNumber = [] { return WexFoundation::appBuildNumber(); };
    if (!options_.isPreviewHost) options_.isPreviewHost = [] { return WexFoundation::ProcessInfo::isSwiftUIPreview(); };
}

const std::optional<platform::identity::ExecutableIdentity>& WexloHelperStateManager::helperAppBundle() const {
    // Read once: a helper replaced on disk while the application runs is not re-read.
    std::call_once(bundleOnce_, [&] { bundle_ = platform::identity::ExecutableIdentity::read(options_.helperAppURL); });
    return bundle_;
}

// Returns nullopt when the executable's identifier cannot be read, when no lookup function was
// given, or when the lookup finds no process. A returned entry may still have isTerminated set, so
// callers must check both.
std::optional<platform::workspace::RunningApplication> WexloHelperStateManager::runningHelperApplication() const {
    const auto& bundle = helperAppBundle();
    if (!bundle || bundle->identifier.empty()) {
        logger_.errorLog("Failed to read helper app bundle ID from bundle at " + options_.helperAppURL.string());
        return std::nullopt;
    }
    const auto process = options_.findRunningHelper ? options_.findRunningHelper(bundle->identifier) : std::nullopt;
    if (!process) {
        logger_.log("Helper app couldn't be found in running applications, so likely not running");
        return std::nullopt;
    }
    return platform::workspace::RunningApplication{.identifier = bundle->identifier,
                                                   .processIdentifier = *process,
                                                   .isTerminated = !platform::workspace::isProcessAlive(*process)};
}

std::optional<std::string> WexloHelperStateManager::appBuildWhenHelperLastStarted() const {
    return options_.standardDefaults->stringForKey(kBuildKey);
}

void WexloHelperStateManager::setAppBuildWhenHelperLastStarted(const std::optional<std::string>& build) {
    // A nullopt is ignored and does not erase the stored build; an equal value is not written
    // again.
    if (!build || appBuildWhenHelperLastStarted() == build) return;
    logger_.log("appBuildWhenHelperLastStarted = " + *build);
    options_.standardDefaults->setValue(WexBase::Value(*build), kBuildKey);
}

// A missing, empty or unreadable record means no migration. With current build 7, a recorded "7"
// gives false, while "6" gives true provided it also lies below the threshold.
bool WexloHelperStateManager::needsPreVenturaAgentMigration() const {
    const auto recorded = appBuildWhenHelperLastStarted();
    if (!recorded || recorded->empty()) return false;
    const auto build = parseRecordedBuild(*recorded);
    // Only an older build registered the old way: this system's builds are
    // numbered from 1, so a helper that this build (or a later one) started
    // never needs the migration, and the launch check must start it when it
    // does not run.
    return build && *build < kPreVenturaBuildThreshold && *build < options_.appBuildNumber();
}

bool WexloHelperStateManager::isHelperInstallDisabledByArgument() const {
    return options_.standardDefaults->boolForKey("WMDisableHelperInstall").value_or(false) || options_.isPreviewHost();
}

void WexloHelperStateManager::performIfBuildChanged(const std::function<void()>& block) {
    if (isHelperInstallDisabledByArgument()) {
        logger_.log("Skipping build change check: helper install disabled by argument");
        return;
    }
    const auto helper = runningHelperApplication();
    if (!helper || helper->isTerminated) {
        logger_.log("Skipping build change check: helper is not running");
        return;
    }
    logger_.log("performIfBuildChanged(block:)");
    const auto current = std::to_string(options_.appBuildNumber());
    const auto stored = appBuildWhenHelperLastStarted();
    // The comparison is textual and looks only for a difference, so a step back to an older build
    // also runs the block. A missing record never equals the current build and therefore counts as
    // changed.
    if (stored == current) {
        logger_.log("appBuildWhenHelperLastStarted (" + *stored + ") is the same as the current app build (" + current +
                    "), no need to restart helper now");
        setAppBuildWhenHelperLastStarted(current);
        return;
    }
    if (stored) {
        logger_.log("Performing build changed block: appBuildWhenHelperLastStarted (" + *stored +
                    ") is different from the current app build (" + current + ")");
    } else {
        logger_.log("Found no value for appBuildWhenHelperLastStarted, assuming updated and calling build changed block");
    }
    // The block must run before the new build is stored: performHelperRegistration() reads the old
    // record, through needsPreVenturaAgentMigration(), to choose between migration and restart.
    // Storing first would make the recorded build equal the current one and hide a due migration.
    block();
    setAppBuildWhenHelperLastStarted(current);
}

} // namespace Wexlo
