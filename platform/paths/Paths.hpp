#pragma once

// The folders the system keeps its files in, in place of the platform's
// containers, caches and application-support folders.
//
// Each folder is an XDG base directory with a "wexlo" folder inside:
//   data     $XDG_DATA_HOME/wexlo    (default ~/.local/share/wexlo)
//   config   $XDG_CONFIG_HOME/wexlo  (default ~/.config/wexlo)
//   cache    $XDG_CACHE_HOME/wexlo   (default ~/.cache/wexlo)
//   state    $XDG_STATE_HOME/wexlo   (default ~/.local/state/wexlo)
//   runtime  $XDG_RUNTIME_DIR/wexlo  (default <temporary>/wexlo-<uid>)
// When WEXLO_HOME is set, all of them move below it as WEXLO_HOME/<name>.
// The environment is read on every call, so tests can change it.
//
// Nothing here creates a folder except ensureDirectory().

#include <filesystem>
#include <optional>
#include <string>

namespace platform::paths {

using Path = std::filesystem::path;

// The user's home folder: HOME when set, else the password database's entry.
Path homeDirectory();

Path dataDirectory();
Path configDirectory();
Path cacheDirectory();
Path stateDirectory();
Path runtimeDirectory();
// The process's temporary folder ($TMPDIR, else /tmp).
Path temporaryDirectory();

// The shared container of an app group: <data>/GroupContainers/<identifier>.
// An identifier that is empty, ".", "..", or holds a "/" has no container.
std::optional<Path> appGroupContainer(const std::string& groupIdentifier);
// <container>/Logs and <container>/Library/ArchivedLogs.
std::optional<Path> appGroupLogsDirectory(const std::string& groupIdentifier);
std::optional<Path> appGroupArchivedLogsDirectory(const std::string& groupIdentifier);

// The user's application-support folder: <data>/ApplicationSupport.
Path applicationSupportDirectory();
// The user's caches folder (the cache directory itself).
Path cachesDirectory();
// Where settings suites are stored: <config>/Preferences.
Path preferencesDirectory();

// Creates the folder and its missing parents, each new one with the given
// mode (0700 by default: the folders hold the user's private data). Returns
// false and leaves errorText set when it cannot.
[[nodiscard]] bool ensureDirectory(const Path& path, std::string* errorText = nullptr,
                     std::filesystem::perms mode = std::filesystem::perms::owner_all);

} // namespace platform::paths
