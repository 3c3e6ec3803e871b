#pragma once

// Moves a file or a folder to a new path, also across file systems; puts a
// finished folder in another's place; makes private folders under fresh names.
//
// GUARANTEES
// - On one file system the move is one rename(2): atomic, and it fails when
//   the target is a non-empty folder (rename's own rules).
// - Across file systems (EXDEV) the item is copied into a staging name beside
//   the target (".<name>.moving-XXXXXX"), renamed into place and only then is
//   the source removed; a failure removes the staging copy and leaves the
//   source as it was. Links are copied as links, never followed.
// - Throws PosixError (errno as code) on failure.
//
//   platform::posix::moveItem(downloadedFile, entryFolder / "asset.zip");

#include <filesystem>

namespace platform::posix {

void moveItem(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts `from` in the place of `to` in one step that no reader sees half done:
// a rename when nothing or an empty folder is at `to`, else an exchange of
// the two (renameat2 RENAME_EXCHANGE), after which the old item, now at
// `from`, is removed. Both must be on one file system. Throws PosixError.
void replaceItem(const std::filesystem::path& from, const std::filesystem::path& to);

// A new folder, mode 0700, named `prefix` followed by six random characters
// (mkdtemp). Throws PosixError.
std::filesystem::path makeUniqueFolder(const std::filesystem::path& prefix);
// A new empty file, mode 0600, named the same way (mkstemp). Throws PosixError.
std::filesystem::path makeUniqueFile(const std::filesystem::path& prefix);

// Renames `from` to `to` unless something is at `to` (renameat2
// RENAME_NOREPLACE): true when renamed, false when `to` was taken (and
// nothing changed). Both must be on one file system. Throws PosixError for
// other failures.
bool renameIfAbsent(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace platform::posix
