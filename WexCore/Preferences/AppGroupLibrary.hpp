#pragma once

// The core framework's folders: the process's temporary folder and the
// "Library" folder of the app group's container, where files every process
// shares are kept (the statistics database, the legacy battery-alert list).

#include <filesystem>

namespace WexCore {

// The user's private temporary folder ($TMPDIR/wexlo-<uid>, 0700, refused
// when another user owns it or others may write to it), else the user's
// state folder's "Temporary" (0700): never a folder shared with other users.
// Worked out once per process.
std::filesystem::path temporaryURL();

// <app-group container>/Library, created 0700 with its parents when missing.
// Without a container ("Failed to get app group URL, using temporary
// directory instead", fault) or when the folder cannot be made ("Failed to
// create app group library directory at <path>: <error>", error), one line is
// logged and temporaryURL() stands in. Worked out once per process for its
// container (the container moves only when a test moves WEXLO_HOME).
std::filesystem::path appGroupLibraryURL();

} // namespace WexCore
