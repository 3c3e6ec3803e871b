#include "feedback-core/Form/AttachmentFile.hpp"

#include "platform/posix/FileDescriptor.hpp"

#include <fcntl.h>
#include <algorithm>
#include <filesystem>
#include <span>

namespace TellkitCore {

std::string resolvedPath(const std::string& path) { return std::filesystem::canonical(path).string(); }

std::optional<std::int64_t> regularFileSize(const std::string& path) {
    const auto status = std::filesystem::status(path);
    if (!std::filesystem::exists(status)) {
        throw std::filesystem::filesystem_error("No such file", path,
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (!std::filesystem::is_regular_file(status)) return std::nullopt;
    return static_cast<std::int64_t>(std::filesystem::file_size(path));
}

WexBase::Data readAttachmentFile(const std::string& path, std::int64_t limit) {
    const auto file = platform::posix::FileDescriptor::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!S_ISREG(file.status().st_mode)) throw AttachmentFileError("Not a regular file");
    // The limit is exclusive: reading one byte more tells a file that grew.
    const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)) + 1;
    // Read in place into the buffer the upload sends: sized for the file as it
    // is now (and one byte to see its end), grown only for a file that grows.
    const auto size = static_cast<std::size_t>(std::max<off_t>(file.status().st_size, 0));
    WexBase::Data bytes(std::min(wanted, size + 1));
    std::size_t filled = 0;
    while (filled < wanted) {
        if (filled == bytes.size()) bytes.resize(std::min(wanted, bytes.size() * 2));
        const std::size_t count =
            file.readSome(std::span<char>(reinterpret_cast<char*>(bytes.data()) + filled, bytes.size() - filled));
        if (count == 0) break;
        filled += count;
    }
    bytes.resize(filled);
    if (static_cast<std::int64_t>(bytes.size()) >= limit) throw AttachmentFileError("The file has grown past the size limit");
    return bytes;
}

} // namespace TellkitCore
