#include "WexCore/BatteryAlerts/BackupFiles.hpp"

#include "platform/log/Logger.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/PosixError.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <fcntl.h>
#include <span>
#include <system_error>

namespace WexCore {

namespace {

const platform::log::Logger& backupLogger() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "URL+Backup");
    return logger;
}

} // namespace

std::filesystem::path backupsDirectoryURL() {
    const auto folder = platform::paths::applicationSupportDirectory() / "Wexlo" / "Backups";
    std::string error;
    if (platform::paths::ensureDirectory(folder, &error)) return folder;
    backupLogger().error("Failed to create backup directory at " + folder.string() + ": " + error);
    const auto fallback = platform::paths::stateDirectory() / "Backups";
    if (platform::paths::ensureDirectory(fallback, &error)) return fallback;
    backupLogger().error("Failed to create backup directory at " + fallback.string() + ": " + error);
    return folder;
}

void copyFileExclusively(const std::filesystem::path& source, const std::filesystem::path& destination) {
    using platform::posix::FileDescriptor;
    const auto input = FileDescriptor::open(source, O_RDONLY | O_NOFOLLOW);
    const auto bytes = input.readAll();
    const auto output = FileDescriptor::open(destination, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    try {
        output.writeAll(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
        output.sync();
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
        throw;
    }
}

std::filesystem::path createBackup(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const auto copy = folder / file.filename();
    copyFileExclusively(file, copy);
    return copy;
}

} // namespace WexCore
