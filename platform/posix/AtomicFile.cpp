#include "platform/posix/AtomicFile.hpp"

#include "platform/posix/PosixError.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace platform::posix {

namespace fs = std::filesystem;

namespace {

// Long target names are cut in the temporary's name, which must still fit
// in a file name (255 bytes) with the pid, the random part and the dots.
constexpr std::size_t kNamePartLength = 200;
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kRandomLength = 6; // mkostemps' XXXXXX

fs::path folderOf(const fs::path& target) {
    const fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

std::string prefixOf(std::string_view targetName) {
    return "." + std::string(targetName.substr(0, kNamePartLength)) + ".";
}

// The writer pid in a temporary's name, when fileName is one of targetName's.
std::optional<pid_t> writerOf(std::string_view fileName, std::string_view targetName) {
    const std::string prefix = prefixOf(targetName);
    if (!fileName.starts_with(prefix) || !fileName.ends_with(kSuffix)) return std::nullopt;
    // What is left must be exactly "<pid>.<random>".
    const std::string_view middle = fileName.substr(prefix.size(), fileName.size() - prefix.size() - kSuffix.size());
    const auto dot = middle.find('.');
    if (dot == std::string_view::npos || dot == 0 || middle.size() - dot - 1 != kRandomLength) return std::nullopt;
    if (middle.find('.', dot + 1) != std::string_view::npos) return std::nullopt;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(middle.data(), middle.data() + dot, pid);
    if (error != std::errc() || end != middle.data() + dot || pid <= 0) return std::nullopt;
    return pid;
}

bool processExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

} // namespace

bool AtomicFile::isTemporaryOf(std::string_view fileName, std::string_view targetName) {
    return writerOf(fileName, targetName).has_value();
}

std::size_t AtomicFile::removeStaleTemporaries(const fs::path& target) {
    const std::string targetName = target.filename().string();
    const auto now = std::chrono::system_clock::now();
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator entry(folderOf(target), error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const auto writer = writerOf(name, targetName);
        if (!writer) continue;
        struct stat info {};
        if (::lstat(entry->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        if (processExists(*writer) && now - modified < kStaleAge) continue;
        if (::unlink(entry->path().c_str()) == 0) ++removed;
    }
    return removed;
}

AtomicFile AtomicFile::create(const fs::path& target, mode_t mode) {
    removeStaleTemporaries(target);
    std::string temporary =
        (folderOf(target) / (prefixOf(target.filename().string()) + std::to_string(::getpid()) + ".XXXXXX" +
                             std::string(kSuffix)))
            .string();
    FileDescriptor file(::mkostemps(temporary.data(), static_cast<int>(kSuffix.size()), O_CLOEXEC));
    if (!file) throw PosixError("Could not create a temporary file beside " + target.string(), errno);
    AtomicFile created(target, temporary, std::move(file));
    if (::fchmod(created.file_.get(), mode) != 0) {
        throw PosixError("Could not set the mode of " + created.temporary_.string(), errno);
    }
    return created;
}

void AtomicFile::replace(const fs::path& target, std::span<const std::uint8_t> bytes, mode_t mode) {
    AtomicFile file = create(target, mode);
    file.write(bytes);
    file.commit();
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::exchange(other.temporary_, {})),
      file_(std::move(other.file_)) {}

AtomicFile::~AtomicFile() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicFile::write(std::span<const std::uint8_t> bytes) { file_.writeAll(bytes); }

void AtomicFile::write(std::string_view text) { file_.writeAll(text); }

FileDescriptor AtomicFile::commit() {
    try {
        file_.sync();
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            throw PosixError("Could not replace " + target_.string(), errno);
        }
    } catch (const PosixError&) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        throw;
    }
    temporary_.clear();
    try {
        FileDescriptor::open(folderOf(target_), O_RDONLY | O_DIRECTORY).sync();
    } catch (const PosixError&) {
        // The new contents are in place; only the rename's durability is unsure.
    }
    return std::move(file_);
}

} // namespace platform::posix
