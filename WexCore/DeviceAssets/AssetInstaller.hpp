#pragma once

// Turns a downloaded artwork archive (a ZIP file) into an installed entry
// folder: the archive's contents and an empty "presence" file.
//
// GUARANTEES
// - Installs run one at a time, in request order, on the serial queue
//   "AssetInstaller"; the completion runs there (no error: installed). Work
//   queued for an installer that is gone by then does nothing and calls
//   nothing.
// - Extraction runs in this process (libarchive) with the checks every
//   archive reader shares (LodoFoundation/ArchiveEntries.hpp): nothing is
//   written outside the entry folder. Devices, pipes, sockets and names that
//   begin with "-" fail the install too, as do archives of more than
//   maximumEntries entries or maximumSize bytes of output.
// - The archive is extracted into a fresh staging folder beside the entry
//   folder, "presence" is written last, and the staging folder then takes
//   the entry folder's place in one rename (an exchange when an older
//   install is there, which is removed after). A failed install leaves the
//   entry folder as it was and no staging folder; look-ups open only folders
//   that hold "presence".
// - Installs of one entry folder exclude each other across processes
//   through a FileLock on ".<folder name>.lock" beside it; staging folders
//   that a killed install left are removed under that lock.
// - The archive is removed after a successful install; after a failure it
//   stays where the caller put it.
//
// Errors: an extraction failure is a CodableError of domain
// "<vendor prefix>.WexCore", code 0, failure reason "Couldn't unzip asset: "
// and the reason; failures to create folders or take the lock are the file
// errors as they were thrown.
//
//   installer->install(entry, downloadedZip, assetCache / "X9_CL1", [](std::exception_ptr error) { ... });
//
// Log lines go to the unified log, subsystem <vendor prefix>.WexCore.AssetManagement,
// category "AssetInstaller".

#include "WexCore/DeviceAssets/SharingDeviceAsset.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace platform::log {
class Logger;
}

namespace WexCore {

class AssetInstaller : public std::enable_shared_from_this<AssetInstaller> {
public:
    using Completion = std::function<void(std::exception_ptr error)>;

    struct Options {
        std::uint64_t maximumEntries = 10'000;
        std::uint64_t maximumSize = std::uint64_t{256} << 20;
    };

    // The marker of a complete install.
    static constexpr std::string_view presenceFileName = "presence";

    static std::shared_ptr<AssetInstaller> make();
    static std::shared_ptr<AssetInstaller> make(Options options);
    AssetInstaller(const AssetInstaller&) = delete;
    AssetInstaller& operator=(const AssetInstaller&) = delete;

    // Any thread; returns at once.
    void install(const SharingDeviceAsset& asset, const std::filesystem::path& archive,
                 const std::filesystem::path& destination, Completion completion);

    const platform::dispatch::DispatchQueue& queue() const { return queue_; }
    static const platform::log::Logger& logger();

    // Whether `entryFolder` holds a complete install.
    static bool isInstalled(const std::filesystem::path& entryFolder);

private:
    explicit AssetInstaller(Options options);
    void onQueueInstall(const SharingDeviceAsset& asset, const std::filesystem::path& archive,
                        const std::filesystem::path& destination, const Completion& completion) const;
    // Extracts `archive` into `staging`; throws the extraction error.
    void onQueueUnzip(const SharingDeviceAsset& asset, const std::filesystem::path& archive,
                      const std::filesystem::path& staging) const;

    const Options options_;
    platform::dispatch::DispatchQueue queue_;
};

} // namespace WexCore
