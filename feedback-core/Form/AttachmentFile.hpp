#pragma once

// The user's own attachment files, checked where they are added and again
// where they are read.
//
// GUARANTEES
// - resolvedPath() follows every link once, when the file is added, so the
//   report sends the file the user picked even if a link changes later.
// - readAttachmentFile() opens the resolved path without following a final
//   link and without blocking (a FIFO in its place is refused, not waited
//   on), accepts regular files only, and reads at most `limit` + 1 bytes: a
//   file that has grown to `limit` bytes or more since it was added is
//   refused like an unreadable one.

#include "WexBase/Data.hpp"
#include "WexBase/Error.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace TellkitCore {

struct AttachmentFileError : WexBase::Error {
    using WexBase::Error::Error;
};

// The canonical path; throws std::filesystem::filesystem_error when the file
// cannot be reached.
std::string resolvedPath(const std::string& path);

// The size of the regular file at `path`; none for anything else (a folder,
// a FIFO, a device). Throws std::filesystem::filesystem_error when the file
// cannot be reached.
std::optional<std::int64_t> regularFileSize(const std::string& path);

// The whole file, refused (AttachmentFileError or platform::posix::PosixError)
// as described above.
WexBase::Data readAttachmentFile(const std::string& path, std::int64_t limit);

} // namespace TellkitCore
