/*
 * Undoes a per-user launch agent installation: it removes the login item, logs the skipped unload
 * and deletes the property list, and only that last step decides the reported outcome. The
 * property list's path is fixed in the constructor, and the version query reads that file before
 * it turns to the user defaults. The login item list is opened only when an uninstall first needs
 * it.
 */
#include "Wexlo/Install/LegacyWexloHelperInstallerForMigrationOnly.hpp"

#include "Wexlo/Install/HelperInstallLog.hpp"

#include "WexFoundation/Host/ProcessInfo.hpp"

#include "platform/defaults/Defaults.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/ValuePropertyList.hpp"
#include "platform/posix/ChildProcess.hpp"

#include <csignal>
#include <fstream>
#include <iterator>
#include <system_error>

namespace Wexlo {

namespace {

constexpr const char* kVersionKey = "____WexloHelperLaunchdPlistVersion";
constexpr const char* kDefaultsVersionKey = "userDefaultsInstalledLaunchdPlistVersionNumber";

// Gives a value only when the root is a dictionary, so the caller may dereference
// dictionaryValue() unchecked. A file that cannot be opened or parsed gives none, just like a root
// of another kind.
std::optional<WexBase::Value> readPropertyList(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    const WexBase::Data bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    try {
        auto root = WexBase::ValuePropertyList::read(bytes);
        if (!root.dictionaryValue()) return std::nullopt;
        return root;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

LegacyWexloHelperInstallerForMigrationOnly::LegacyWexloHelperInstallerForMigrationOnly(Options options)
    : options_(std::move(options)), logger_(HelperInstallLog::helperInstall().prefixed("LegacyMigration")) {
    // Has to come before the property list's path is put together, which starts from this folder.
    if (options_.homeDirectory.empty()) options_.homeDirectory = WexFoundation::ProcessInfo::realHomeDirectory();
    if (!options_.standardDefaults) options_.standardDefaults = &platform::defaults::Defaults::standard();
    userLaunchdPlistInstallURL_ =
        options_.homeDirectory / "Library" / "LaunchAgents" / (WexBase::BuildIdentity::vendorPrefix() + ".WexloHelper.plist");
}

LSSharedFileList& LegacyWexloHelperInstallerForMigrationOnly::fileList() {
    // Opening the session's list creates the autostart folder and starts a watch, so constructing
    // the installer or asking for the version does neither.
    if (!options_.fileList) options_.fileList = LSSharedFileList::sessionLoginItems();
    return *options_.fileList;
}

std::int64_t LegacyWexloHelperInstallerForMigrationOnly::installedLaunchdPlistVersionNumber() const {
    const auto fallback = [&] { return options_.standardDefaults->integerForKey(kDefaultsVersionKey).value_or(0); };
    const auto plist = readPropertyList(userLaunchdPlistInstallURL_);
    if (!plist) {
        logger_.log("Reading fallback plist version from user defaults");
        return fallback();
    }
    const auto& dictionary = *plist->dictionaryValue();
    // An integer is taken as it is and a real loses its fraction, so 3.7 gives 3. A missing key or
    // a value of another kind goes on to the defaults, and to 0 when they have nothing either.
    if (const auto* found = dictionary.find(kVersionKey)) {
        if (const auto number = found->integerValue()) return *number;
        if (const auto real = found->doubleValue()) return static_cast<std::int64_t>(*real);
    }
    return fallback();
}

void LegacyWexloHelperInstallerForMigrationOnly::resetLaunchdPlistVersionNumber() {
    options_.standardDefaults->removeValue(kDefaultsVersionKey);
}

bool LegacyWexloHelperInstallerForMigrationOnly::isHelperInstallDisabledByArgument(
    const platform::defaults::Defaults& standardDefaults) {
    // An unset key counts as false, so the install is disabled only by an explicit true or by the
    // preview host.
    return standardDefaults.boolForKey("WMDisableHelperInstall").value_or(false) ||
           WexFoundation::ProcessInfo::isSwiftUIPreview();
}

void LegacyWexloHelperInstallerForMigrationOnly::uninstallHelperWithCompletion(
    const std::function<void(bool success)>& completion) {
    std::error_code error;
    // A missing property list does not end the uninstall: the login item is still removed, and the
    // completion then gets false. Only in this case is a running helper looked for, and not at all
    // when no runningLegacyHelper was given.
    if (!std::filesystem::exists(userLaunchdPlistInstallURL_, error)) {
        logger_.log("launchd plist not installed yet");
        if (const auto helper = options_.runningLegacyHelper ? options_.runningLegacyHelper() : std::nullopt) {
            logger_.log("Found existing helper running, killing");
            platform::posix::sendSignal(*helper, SIGKILL); // fire and forget, as a force-terminate is
        }
    }
    fileList().removeItem(options_.helperAppURL);
    launchControlUnload(userLaunchdPlistInstallURL_);

    // Removing a file that does not exist returns false without setting the error, which is why
    // the message below tells the two failures apart by testing the error.
    if (std::filesystem::remove(userLaunchdPlistInstallURL_, error)) {
        if (completion) completion(true);
        return;
    }
    // Kept as it is: no property list to remove reports a failure too.
    logger_.errorLog("Failed to uninstall helper: " +
                     (error ? error.message() : std::string("no file at ") + userLaunchdPlistInstallURL_.string()));
    if (completion) completion(false);
}

// Touches nothing at the path, so it may be called for a file that does not exist.
void LegacyWexloHelperInstallerForMigrationOnly::launchControlUnload(const std::filesystem::path& plistPath) {
    logger_.log("UNLOAD launchControlUnload(plistPath:) " + plistPath.string());
    logger_.log("Not changing permissions of " + plistPath.string() +
                " and not running launchctl unload: launchd does not run on this system");
}

} // namespace Wexlo
