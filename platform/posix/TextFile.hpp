#pragma once

// The first line of a small text file (sysfs and /proc attributes), without
// its newline; none when the file cannot be opened or is empty.

#include <filesystem>
#include <optional>
#include <string>

namespace platform::posix {

std::optional<std::string> readFirstLine(const std::filesystem::path& file);

} // namespace platform::posix
