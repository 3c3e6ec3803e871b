/*
 * Finds the install manifest that belongs to the running program and moves the files it lists,
 * then the manifest itself, to the trash. perform() answers at once for a program below /usr;
 * otherwise the search and the moves run on the worker and the outcome is posted to the main
 * queue. Ownership and location are tested for each file just before its move, and what fails a
 * test stays in place and is named in the failure text.
 */
#include "Wexlo/Uninstall/RemoveShellAppUninstallTask.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/posix/CurrentProcess.hpp"
#include "platform/posix/FileSystem.hpp"
#include "platform/posix/Trash.hpp"

#include <cstdio>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace Wexlo {

namespace {

// Relative to the install prefix. removeInstall() gets the prefix back by going up three levels,
// so the number of parts here and there must agree.
constexpr const char* kManifest = "share/wexlo/install_manifest.txt";

// Looks at a link itself, not its target. With folder false anything but a directory passes, so an
// installed link can be moved as a link.
bool ownedByUser(const fs::path& path, bool folder) {
    const auto info = platform::posix::tryFileStatus(path, platform::posix::FollowLinks::no);
    if (!info || info->st_uid != platform::posix::currentUserID()) return false;
    return folder ? S_ISDIR(info->st_mode) : !S_ISDIR(info->st_mode);
}

// Strictly below: the folder itself gives "." and does not count. Comparing whole parts keeps
// /usr2/x out of /usr, as it gives ../usr2/x.
bool isWithin(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

// Moves the manifest's files, then the manifest, to the trash; the text of
// what went wrong, or nothing.
std::optional<std::string> removeInstall(const fs::path& manifest, const fs::path& trash) {
    const fs::path prefix = manifest.parent_path().parent_path().parent_path();
    std::ifstream list(manifest);
    std::vector<std::string> left;
    for (std::string line; std::getline(list, line);) {
        if (line.empty()) continue;
        // Normalizing first resolves ".." parts, so with the prefix /p the line /p/../etc/x
        // becomes /etc/x and fails the test below.
        const fs::path file = fs::path(line).lexically_normal();
        if (!file.is_absolute() || !isWithin(file, prefix) || file == manifest) {
            left.push_back(line + " (outside " + prefix.string() + ")");
            continue;
        }
        if (!platform::posix::tryFileStatus(file, platform::posix::FollowLinks::no)) continue; // gone already
        if (!ownedByUser(file, false) || !platform::posix::moveToTrash(file, trash)) left.push_back(line);
    }
    // getline() stops the loop both at the end of the file and on a read error; bad() picks out
    // the latter.
    if (list.bad()) left.push_back(manifest.string() + " (unreadable)");
    if (!platform::posix::moveToTrash(manifest, trash)) left.push_back(manifest.string());
    if (left.empty()) return std::nullopt;
    std::string text = "Not removed:";
    for (const auto& item : left) text += " " + item;
    return text;
}

} // namespace

RemoveShellAppUninstallTask::RemoveShellAppUninstallTask(UninstallContext context) : context_(std::move(context)) {}

std::optional<fs::path> RemoveShellAppUninstallTask::installManifest(const fs::path& executable) {
    // Never a distribution's files: those belong to the package manager.
    if (isWithin(executable, "/usr") || !ownedByUser(executable, false)) return std::nullopt;
    // Climbs from the program's folder and stops before the file system root, so the nearest match
    // wins. For /home/u/.local/bin/x it tries /home/u/.local/bin, then /home/u/.local. The prefix
    // folder must belong to the user as well as the manifest.
    for (fs::path folder = executable.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
        const fs::path manifest = folder / kManifest;
        if (ownedByUser(folder, true) && ownedByUser(manifest, false)) return manifest;
    }
    return std::nullopt;
}

void RemoveShellAppUninstallTask::perform(Completion completion) {
    std::error_code error;
    const fs::path executable =
        context_.executable.empty() ? fs::read_symlink("/proc/self/exe", error) : context_.executable;
    // A package's programs are the package manager's to remove: the user is
    // told how, and nothing of them is touched.
    if (isWithin(executable, "/usr")) {
        completion(UninstallError::note(WexloStrings::loc_UninstallPackageInstallMessage()));
        return;
    }
    context_.worker.async([executable, trash = context_.trash, completion = std::move(completion)]() mutable {
        const auto manifest = installManifest(executable);
        std::optional<std::string> failure =
            manifest ? removeInstall(*manifest, trash)
                     : std::optional<std::string>("No install manifest of the user's beside " + executable.string());
        platform::dispatch::postToMain([executable, failure = std::move(failure), completion = std::move(completion)] {
            if (!failure) {
                completion({});
                return;
            }
            // The list of what stayed goes to standard output; the alert names only the program.
            // The flush brings it out at once even when output is buffered into a pipe or file.
            std::printf("%s\n", failure->c_str());
            std::fflush(stdout);
            completion(UninstallError::warning(WexFoundation::FormatString::format(
                WexFoundation::LocalizedStrings::UNINSTALL_DELETE_SHELL_APP_ERROR_MESSAGE_FORMAT(), executable.string())));
        });
    });
}

} // namespace Wexlo
