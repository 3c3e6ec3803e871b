#pragma once

// Backup copies of files the battery-alert migration replaces.
//
// The backups folder is "Wexlo/Backups" in the user's application-support
// folder (under the data folder of platform::paths), created 0700 when
// missing. When it cannot be made, the user's private state folder
// ("Backups" there, also 0700) stands in: never a shared temporary folder.
//
// A copy never replaces anything: the destination is created exclusively
// (O_EXCL) and neither the source nor the destination may be a symbolic
// link (O_NOFOLLOW). The copy is 0600 and flushed to disk.

#include <filesystem>

namespace WexCore {

// The folder for backup copies (see above); worked out at each call, so a
// moved WEXLO_HOME is followed.
std::filesystem::path backupsDirectoryURL();

// Copies file into folder under its own name and returns the copy's path.
// Throws PosixError (EEXIST when that name is taken; nothing is overwritten).
std::filesystem::path createBackup(const std::filesystem::path& file, const std::filesystem::path& folder);

// Copies source to destination as above. Throws PosixError; a destination
// this call created is removed again when the copy fails.
void copyFileExclusively(const std::filesystem::path& source, const std::filesystem::path& destination);

} // namespace WexCore
