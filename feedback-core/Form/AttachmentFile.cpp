#include "feedback-core/Form/AttachmentFile.hpp"

#include "platform/posix/FileDescriptor.hpp"

#include <fcntl.h>
#include <filesystem>
#include <vector>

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
    WexBase::Data bytes;
    std::vector<char> buffer(64 * 1024);
    while (bytes.size() < wanted) {
        const std::size_t room = std::min(buffer.size(), wanted - bytes.size());
        const std::size_t count = file.readSome(std::span<char>(buffer.data(), room));
        if (count == 0) break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    }
    if (static_cast<std::int64_t>(bytes.size()) >= limit) throw AttachmentFileError("The file has grown past the size limit");
    return bytes;
}

} // namespace TellkitCore
