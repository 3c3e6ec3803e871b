/*
 * Picks the temporary and app-group library folders and remembers each choice for the life of the
 * process. appGroupLibraryURL() asks for the current container, looks its path up in a map behind
 * a lock, and calls resolveLibrary() only on a miss. That function in turn falls back on
 * temporaryURL() when no library folder can be had.
 */
#include "WexCore/Preferences/AppGroupLibrary.hpp"

#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Logging/DiskLogFile.hpp"

#include "platform/log/Logger.hpp"
#include "platform/paths/Paths.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

#include <map>

namespace WexCore {

namespace {

const platform::log::Logger& appGroupLogger() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "URL+AppGroup");
    return logger;
}

std::filesystem::path resolveLibrary(const std::optional<std::filesystem::path>& container) {
    if (!container) {
        appGroupLogger().fault("Failed to get app group URL, using temporary directory instead");
        return temporaryURL();
    }
    const auto library = *container / "Library";
    // The error_code overload keeps exists() from throwing; a check that fails counts as "not
    // there" and goes on to ensureDirectory().
    std::error_code ignored;
    if (std::filesystem::exists(library, ignored)) return library;
    std::string error;
    if (platform::paths::ensureDirectory(library, &error)) return library;
    appGroupLogger().error("Failed to create app group library directory at " + library.string() + ": " + error);
    return temporaryURL();
}

// The folder chosen for each container the process has seen.
struct ChosenLibraries {
    WexBase::UnfairLock lock;
    std::map<std::string, std::filesystem::path> byContainer WEX_GUARDED_BY(lock);
};

} // namespace

std::filesystem::path temporaryURL() {
    static const std::filesystem::path folder = [] {
        std::string failure;
        if (auto temporary = WexFoundation::DiskLogFile::privateTemporaryFolder(&failure)) return *temporary;
        const auto fallback = platform::paths::stateDirectory() / "Temporary";
        (void)platform::paths::ensureDirectory(fallback);
        appGroupLogger().error("The private temporary folder cannot be used (" + failure + "), using " +
                               fallback.string() + " instead");
        return fallback;
    }();
    return folder;
}

std::filesystem::path appGroupLibraryURL() {
    // Allocated once and never deleted, so the lock and the map stay usable by code that runs
    // during static destruction.
    static auto* const chosen = new ChosenLibraries;
    const auto container = platform::paths::appGroupContainer(WexFoundation::wexloAppGroupIdentifier());
    const std::string key = container ? container->string() : std::string();
    WexBase::UnfairLockGuard guard(chosen->lock);
    const auto found = chosen->byContainer.find(key);
    if (found != chosen->byContainer.end()) return found->second;
    // The lock is still held while the folder is resolved, so threads asking at once create and
    // log only once. A temporary-folder fallback is stored too, and is not retried for that
    // container.
    return chosen->byContainer.emplace(key, resolveLibrary(container)).first->second;
}

} // namespace WexCore
