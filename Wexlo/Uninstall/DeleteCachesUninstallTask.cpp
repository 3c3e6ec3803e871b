/*
 * Sorts each of the product's folders into movable, absent or refused on the calling thread, then
 * moves the movable ones to the trash on the worker and reports on the main queue. productRoot()
 * picks the root a folder must lie below, and check() tests the way down to it by reading file
 * status only. Refused folders and failed moves end up in one list, and a single entry there turns
 * the outcome into a warning.
 */
#include "Wexlo/Uninstall/DeleteCachesUninstallTask.hpp"

#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/CurrentProcess.hpp"
#include "platform/posix/FileSystem.hpp"
#include "platform/posix/Trash.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <cstdlib>

namespace fs = std::filesystem;

namespace Wexlo {

namespace {

// absent counts as done and is reported nowhere, while refused makes perform() end with a warning
// even when the other folders were moved.
enum class Check { absent, movable, refused };

// The folder a product path must lie in: WEXLO_HOME when set (refused when
// it is not a folder of this user), else the XDG base folder named "wexlo".
std::optional<fs::path> productRoot(const fs::path& xdgRoot) {
    const char* home = std::getenv("WEXLO_HOME");
    if (home && *home) {
        // The link itself is examined, so a WEXLO_HOME that is a link to a folder fails the
        // S_ISDIR test. An empty value counts as unset and falls through to the XDG folder.
        const auto info = platform::posix::tryFileStatus(home, platform::posix::FollowLinks::no);
        if (!info || !S_ISDIR(info->st_mode) || info->st_uid != platform::posix::currentUserID()) return std::nullopt;
        return fs::path(home);
    }
    if (xdgRoot.filename() != "wexlo") return std::nullopt;
    return xdgRoot;
}

// Whether `path` below `root` can be moved: every part from the root down
// is a real folder (no link), and it does not hold the running program.
Check check(const fs::path& root, const fs::path& path, const fs::path& executable) {
    // Compares path text without reading the disk. With the root /a/wexlo, /a/wexlo/b/c gives b/c
    // and goes on, while /a/other gives ../other and is refused. The result is empty when the two
    // cannot be related, as an absolute and a relative path.
    const fs::path relative = path.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return Check::refused;
    fs::path current = root;
    auto info = platform::posix::tryFileStatus(current, platform::posix::FollowLinks::no);
    if (!info) return Check::absent;
    if (!S_ISDIR(info->st_mode)) return Check::refused;
    for (const auto& part : relative) {
        // A path equal to its root gives the single part ".", so the root's own status, read
        // above, decides.
        if (part == ".") continue;
        current /= part;
        info = platform::posix::tryFileStatus(current, platform::posix::FollowLinks::no);
        if (!info) return Check::absent;
        if (!S_ISDIR(info->st_mode)) return Check::refused;
    }
    // For the path /a/wexlo, a program at /a/wexlo/bin/x gives bin/x and refuses the move; one at
    // /a/bin/x gives ../bin/x and passes.
    const fs::path inside = executable.lexically_relative(path);
    if (!inside.empty() && *inside.begin() != "..") return Check::refused;
    return Check::movable;
}

std::string joined(const std::vector<fs::path>& paths) {
    std::string text;
    for (const auto& path : paths) text += (text.empty() ? "" : ", ") + path.string();
    return text;
}

} // namespace

DeleteCachesUninstallTask::DeleteCachesUninstallTask(UninstallContext context)
    : context_(std::move(context)), logger_(WexBase::BuildIdentity::identifier("Wexlo"), kClassName) {}

std::vector<fs::path> DeleteCachesUninstallTask::pathsWithinUserLibraryToDelete() {
    namespace paths = platform::paths;
    std::vector<fs::path> list{paths::cacheDirectory(), paths::stateDirectory(), paths::applicationSupportDirectory()};
    if (auto container = paths::appGroupContainer(WexFoundation::wexloAppGroupIdentifier())) list.push_back(*container);
    return list;
}

void DeleteCachesUninstallTask::perform(Completion completion) {
    namespace paths = platform::paths;
    const fs::path executable = context_.executable.empty() ? fs::read_symlink("/proc/self/exe") : context_.executable;
    // Each folder with the root it must lie in.
    const std::vector<std::pair<fs::path, fs::path>> candidates{
        {paths::cacheDirectory(), paths::cacheDirectory()},
        {paths::stateDirectory(), paths::stateDirectory()},
        {paths::dataDirectory(), paths::applicationSupportDirectory()},
        {paths::dataDirectory(), paths::appGroupContainer(WexFoundation::wexloAppGroupIdentifier()).value_or(fs::path())},
    };
    std::vector<fs::path> kept;
    std::vector<fs::path> refused;
    for (const auto& [xdgRoot, path] : candidates) {
        const auto root = productRoot(xdgRoot);
        // value_or() above leaves an empty path when there is no app-group container; it is
        // refused here before check() could see it.
        const Check result = root && !path.empty() ? check(*root, path, executable) : Check::refused;
        if (result == Check::movable) kept.push_back(path);
        if (result == Check::refused) refused.push_back(path.empty() ? xdgRoot : path);
    }
    logger_.debug("URLs to recycle: " + joined(kept));

    // The job captures copies and not this, so it does not depend on the task object staying
    // alive. mutable lets completion be moved on to the main queue.
    context_.worker.async([kept, refused, trash = context_.trash, logger = logger_,
                           completion = std::move(completion)]() mutable {
        std::vector<fs::path> failed = refused;
        for (const auto& path : kept) {
            if (!platform::posix::moveToTrash(path, trash)) failed.push_back(path);
        }
        platform::dispatch::postToMain([failed = std::move(failed), logger, completion = std::move(completion)] {
            if (failed.empty()) {
                completion({});
                return;
            }
            logger.debug("Error recycling URLs: could not move to the trash: " + joined(failed));
            completion(UninstallError::warning(WexFoundation::LocalizedStrings::UNINSTALL_CACHES_NOT_DELETED_ERROR_MESSAGE()));
        });
    });
}

} // namespace Wexlo
