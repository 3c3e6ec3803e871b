#include "platform/paths/Paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform::paths {

namespace {

constexpr const char* kFolderName = "wexlo";

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// WEXLO_HOME/<name> when set; else the XDG variable (only when absolute, as
// the XDG rules say) or the home-relative default, with "wexlo" appended.
Path baseDirectory(const char* name, const char* xdgVariable, const char* homeRelativeDefault) {
    if (const auto root = environment("WEXLO_HOME")) return Path(*root) / name;
    if (const auto xdg = environment(xdgVariable); xdg && Path(*xdg).is_absolute()) {
        return Path(*xdg) / kFolderName;
    }
    return homeDirectory() / homeRelativeDefault / kFolderName;
}

bool isSafeComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

Path homeDirectory() {
    // HOME first, as the shell and the XDG rules read it: a caller that points
    // HOME elsewhere (a sandbox, a test) keeps every file there.
    if (const auto home = environment("HOME")) return Path(*home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir && *result->pw_dir) {
        return Path(result->pw_dir);
    }
    return temporaryDirectory();
}

Path dataDirectory() { return baseDirectory("data", "XDG_DATA_HOME", ".local/share"); }
Path configDirectory() { return baseDirectory("config", "XDG_CONFIG_HOME", ".config"); }
Path cacheDirectory() { return baseDirectory("cache", "XDG_CACHE_HOME", ".cache"); }
Path stateDirectory() { return baseDirectory("state", "XDG_STATE_HOME", ".local/state"); }

Path runtimeDirectory() {
    if (const auto root = environment("WEXLO_HOME")) return Path(*root) / "runtime";
    if (const auto xdg = environment("XDG_RUNTIME_DIR"); xdg && Path(*xdg).is_absolute()) {
        return Path(*xdg) / kFolderName;
    }
    return temporaryDirectory() / (std::string(kFolderName) + "-" + std::to_string(getuid()));
}

Path temporaryDirectory() {
    if (const auto tmp = environment("TMPDIR"); tmp && Path(*tmp).is_absolute()) return Path(*tmp);
    return Path("/tmp");
}

std::optional<Path> appGroupContainer(const std::string& groupIdentifier) {
    if (!isSafeComponent(groupIdentifier)) return std::nullopt;
    return dataDirectory() / "GroupContainers" / groupIdentifier;
}

std::optional<Path> appGroupLogsDirectory(const std::string& groupIdentifier) {
    auto container = appGroupContainer(groupIdentifier);
    if (!container) return std::nullopt;
    return *container / "Logs";
}

std::optional<Path> appGroupArchivedLogsDirectory(const std::string& groupIdentifier) {
    auto container = appGroupContainer(groupIdentifier);
    if (!container) return std::nullopt;
    return *container / "Library" / "ArchivedLogs";
}

Path applicationSupportDirectory() { return dataDirectory() / "ApplicationSupport"; }
Path cachesDirectory() { return cacheDirectory(); }
Path preferencesDirectory() { return configDirectory() / "Preferences"; }

bool ensureDirectory(const Path& path, std::string* errorText, std::filesystem::perms mode) {
    if (path.empty()) {
        if (errorText) *errorText = "empty path";
        return false;
    }
    // Walk down from the root so that every folder we create gets the mode;
    // folders that exist already keep theirs.
    Path current;
    for (const auto& part : path) {
        current /= part;
        if (current == current.root_path()) continue;
        if (::mkdir(current.c_str(), static_cast<mode_t>(mode)) == 0) continue;
        if (errno == EEXIST) {
            struct stat info {};
            if (::stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
            if (errorText) *errorText = current.string() + " exists and is not a folder";
            return false;
        }
        if (errorText) *errorText = current.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace platform::paths
