#pragma once

// Small text files (sysfs and /proc attributes). A /proc file of a process
// that ended after the opening fails its read (ESRCH): that reads as none,
// as a file that cannot be opened does, and never throws.

#include <filesystem>
#include <optional>
#include <string>

namespace platform::posix {

// The first line without its newline; none when the file is empty.
std::optional<std::string> readFirstLine(const std::filesystem::path& file);
// The whole text.
std::optional<std::string> readTextFile(const std::filesystem::path& file);

} // namespace platform::posix
