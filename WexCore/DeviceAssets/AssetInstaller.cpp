/*
 * Unpacks a ZIP archive into a folder that appears at its destination complete or not at all.
 * install() queues the work, and onQueueInstall() carries it out under a file lock: it clears old
 * staging folders, has onQueueUnzip() fill a new one, adds the marker file and swaps the folder
 * into place. The order matters, since isInstalled() judges a folder by the marker alone.
 * Exceptions from these steps are caught in onQueueInstall() and handed to the completion.
 */
#include "WexCore/DeviceAssets/AssetInstaller.hpp"

#include "WexFoundation/Coding/CodableError.hpp"
#include "WexFoundation/LodoFoundation/ArchiveEntries.hpp"
#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/RemoteAssets/AssetServer.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/log/Logger.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/FileLock.hpp"
#include "platform/posix/MoveItem.hpp"

#include <archive.h>

#include <fcntl.h>
#include <fmt/format.h>

#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace WexCore {

namespace {

// Frees the libarchive handle on every way out, exceptions included. archive_read_new() can return
// null, so the handle is tested before its first use.
struct ZipReader {
    archive* handle = archive_read_new();
    ~ZipReader() {
        if (handle) archive_read_free(handle);
    }
};

// Removes a staging folder unless the install handed it over.
struct StagingFolder {
    // An empty path means there is nothing to remove.
    fs::path path;
    ~StagingFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// The same text serves as both message arguments, so the prefix shows whichever of the two a
// caller reads.
WexFoundation::CodableError unzipError(const std::string& reason) {
    const std::string text = "Couldn't unzip asset: " + reason;
    return WexFoundation::CodableError(WexBase::BuildIdentity::identifier("WexCore"), 0, text, text);
}

} // namespace

const platform::log::Logger& AssetInstaller::logger() {
    static const platform::log::Logger logger(WexFoundation::assetManagementLogSubsystem(), "AssetInstaller");
    return logger;
}

std::shared_ptr<AssetInstaller> AssetInstaller::make() { return make(Options{}); }

std::shared_ptr<AssetInstaller> AssetInstaller::make(Options options) {
    return std::shared_ptr<AssetInstaller>(new AssetInstaller(options));
}

AssetInstaller::AssetInstaller(Options options)
    : options_(options),
      queue_("AssetInstaller", {.qualityOfService = platform::dispatch::QualityOfService::utility}) {}

bool AssetInstaller::isInstalled(const fs::path& entryFolder) {
    std::error_code error;
    // A missing folder or file gives false, not an exception. The link itself is examined, so a
    // symbolic link named "presence" does not count as an install.
    return fs::is_regular_file(fs::symlink_status(entryFolder / presenceFileName, error));
}

void AssetInstaller::install(const SharingDeviceAsset& asset, const fs::path& archive, const fs::path& destination,
                             Completion completion) {
    std::weak_ptr<const AssetInstaller> weak = weak_from_this();
    // The arguments are captured by value because the caller's references may be gone when the
    // block runs.
    queue_.async([weak, asset, archive, destination, completion = std::move(completion)] {
        if (const auto self = weak.lock()) self->onQueueInstall(asset, archive, destination, completion);
    });
}

void AssetInstaller::onQueueInstall(const SharingDeviceAsset& asset, const fs::path& archive,
                                    const fs::path& destination, const Completion& completion) const {
    logger().debug("onQueueInstall(_:from:to:completion:)");
    std::exception_ptr failure;
    try {
        // For "cache/X9_CL1" the parent is "cache", the lock file ".X9_CL1.lock" and the staging
        // prefix ".X9_CL1.staging-". The destination must not end in a slash, which would make the
        // name empty.
        const fs::path parent = destination.parent_path();
        const std::string name = destination.filename().string();
        // The lock file lives in this folder, so the folder has to exist before the lock is taken.
        fs::create_directories(parent);
        // One install of a folder at a time, in every process.
        const auto lock =
            platform::posix::FileLock::acquire(parent / ("." + name + ".lock"), platform::posix::LockMode::exclusive);
        const std::string stagingPrefix = "." + name + ".staging-";
        // The prefix contains the whole folder name, so installing X9_CL1 leaves the staging
        // folders of X9_CL2, which has another lock, alone.
        for (const auto& item : fs::directory_iterator(parent)) {
            // Left by an install that was killed; nobody else holds the lock.
            if (item.path().filename().string().starts_with(stagingPrefix)) fs::remove_all(item.path());
        }
        // Declared after the lock and so destroyed before it: on a failure the staging folder is
        // removed while the lock is still held.
        StagingFolder staging{platform::posix::makeUniqueFolder(parent / stagingPrefix)};
        onQueueUnzip(asset, archive, staging.path);
        // Reached only when extraction succeeded, so a partly filled folder never gets the marker
        // from here. O_TRUNC empties a file of that name that the archive brought along.
        const auto presence =
            platform::posix::FileDescriptor::open(staging.path / presenceFileName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Sets mode 0755 whatever mode the staging folder was created with, so other users can
        // read the installed folder.
        fs::permissions(staging.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
        platform::posix::replaceItem(staging.path, destination);
        // The path no longer belongs to this install after the swap; clearing it keeps the
        // destructor from removing anything there.
        staging.path.clear();
        std::error_code ignored;
        // The install already stands, so an archive that cannot be deleted does not turn it into a
        // failure.
        fs::remove(archive, ignored);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logger().error(fmt::format("Failed to install asset {}: {}", asset.debugDescription(),
                                   LodoFoundation::describe(failure)));
    }
    // Runs outside the try block, with the lock released and the staging folder dealt with, on
    // success and failure alike.
    if (completion) completion(failure);
}

void AssetInstaller::onQueueUnzip(const SharingDeviceAsset& asset, const fs::path& archive,
                                  const fs::path& staging) const {
    logger().debug("onQueueUnzip(_:at:)");
    try {
        ZipReader reader;
        // The seekable reader trusts the central directory only: an archive
        // cut short fails instead of giving up the entries before the cut.
        if (!reader.handle || archive_read_support_format_zip_seekable(reader.handle) != ARCHIVE_OK) {
            throw LodoFoundation::ArchiveError(LodoFoundation::ArchiveError::Case::extractStreamInit);
        }
        if (archive_read_open_filename(reader.handle, archive.c_str(), 1 << 16) != ARCHIVE_OK) {
            // The text belongs to the reader's handle; unzipError() copies it before the reader is
            // destroyed.
            const char* text = archive_error_string(reader.handle);
            throw unzipError(text ? text : "cannot open the archive");
        }
        // The total size bounds what a small archive may expand to.
        LodoFoundation::Archive::OutputBudget budget(
            {.maximumSize = options_.maximumSize, .ratioAllowance = options_.maximumSize});
        LodoFoundation::Archive::extractEntries(reader.handle, fs::canonical(staging),
                                                {.refuseSpecialFiles = true,
                                                 .refuseLeadingDash = true,
                                                 .maximumEntries = options_.maximumEntries},
                                                budget);
        // Runs once all entries are on disk and before the marker is written, so a throw here
        // still fails the install.
        LodoFoundation::Archive::checkExtractedLinks(staging);
    } catch (const WexFoundation::CodableError& error) {
        logger().error(fmt::format("Error unzipping asset at {}: {}", archive.string(), error.errorDescription()));
        // This error already carries the "Couldn't unzip asset: " prefix, so it passes unchanged;
        // the handler below wraps other exceptions, which would otherwise lack it.
        throw;
    } catch (const std::exception& error) {
        const std::string reason = LodoFoundation::describe(error);
        logger().error(fmt::format("Error unzipping asset at {}: {}", archive.string(), reason));
        throw unzipError(reason);
    }
    logger().debug(fmt::format("Successfully extracted asset {}", asset.debugDescription()));
}

} // namespace WexCore
