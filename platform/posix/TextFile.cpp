#include "platform/posix/TextFile.hpp"

#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/PosixError.hpp"

#include <fcntl.h>

#include <fstream>

namespace platform::posix {

std::optional<std::string> readFirstLine(const std::filesystem::path& file) {
    std::ifstream stream(file);
    std::string line;
    if (!stream || !std::getline(stream, line)) return std::nullopt;
    return line;
}

std::optional<std::string> readTextFile(const std::filesystem::path& file) {
    try {
        const auto bytes = FileDescriptor::open(file, O_RDONLY).readAll();
        return std::string(bytes.begin(), bytes.end());
    } catch (const PosixError&) {
        return std::nullopt;
    }
}

} // namespace platform::posix
