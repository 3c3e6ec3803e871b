#pragma once

// One desktop entry file read as it stands, for callers that look at more of
// an entry than Workspace::Application holds (its categories, when its
// program was last used) or at the entries of one folder.
//
// GUARANTEES
// - An entry is read with GLib's key-file parser; texts that are not UTF-8
//   read as absent. `name` is the Name localized for the user's languages.
// - `isApplication` is false for an entry that starts nothing: unreadable,
//   Hidden, or of another Type than Application. Such an entry still shadows
//   entries of its identifier in folders of lower precedence.
// - `lastUsedDate` is the access time of the entry's program (TryExec, else
//   the first word of Exec looked up in PATH); relatime keeps it to about a
//   day. None when there is no program or it cannot be read.
// - `icon` is the Icon key as written (localized): an icon-theme name or an
//   absolute path. Callers resolve it; it is never checked here.
// - desktopEntriesInFolder() reads the ".desktop" files directly in the
//   folder (no subfolders, no hidden files), in the listing's order; a file
//   name that is no application identifier is left out.
//
//   for (const auto& entry : desktopEntriesInFolder(home / "applications"))
//       if (entry.isApplication) show(entry.name.value_or(entry.identifier));

#include "platform/workspace/Workspace.hpp"

#include "WexBase/Date.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::workspace {

struct DesktopEntry {
    std::string identifier{};
    std::filesystem::path file{};
    bool isApplication = false;
    std::optional<std::string> name{};
    std::vector<std::string> categories{};
    std::optional<std::filesystem::path> executable{};
    std::optional<WexBase::Date> lastUsedDate{};
    std::optional<std::string> icon{};
    friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

// The entry in `file` under `identifier`; none when the file cannot be read
// as a desktop entry at all.
std::optional<DesktopEntry> readDesktopEntry(std::string identifier, const std::filesystem::path& file);

// The entries directly in `folder`; empty when it cannot be listed.
std::vector<DesktopEntry> desktopEntriesInFolder(const std::filesystem::path& folder);

// The identifier of a desktop file: its path relative to the first of
// `applicationFolders` that holds it, "/" turned into "-" (the XDG rule), else
// its file name; without ".desktop". None when that is no application
// identifier.
std::optional<std::string> identifierOfDesktopFile(const std::filesystem::path& file,
                                                   const std::vector<std::filesystem::path>& applicationFolders = {});

} // namespace platform::workspace
