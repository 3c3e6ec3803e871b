// The extra files of an asset version: each downloaded with its signature
// file into the staging folder, all of them verified (archives extracted)
// before any is promoted, then promoted into the cache folder.

#include "WexFoundation/RemoteAssets/RemoteAssetProvider.hpp"

#include "WexFoundation/Concurrency/QueuePresets.hpp"
#include "WexFoundation/LodoFoundation/Archive.hpp"
#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "WexFoundation/RemoteAssets/AssetSignature.hpp"
#include "platform/http/Session.hpp"
#include "platform/posix/MoveItem.hpp"
#include "platform/posix/PosixError.hpp"

#include <fmt/format.h>


namespace WexFoundation {

namespace fs = std::filesystem;

class RemoteAssetProviderBase::AdditionalDownloads {
public:
    AdditionalDownloads(std::shared_ptr<RemoteAssetProviderBase> provider, std::vector<RemoteAssetAdditionalDownload> list)
        : provider_(std::move(provider)), list_(std::move(list)),
          stagingFolder_(provider_->description_.stagedAssetURL().parent_path()) {}

    // The whole batch; throws its first failure.
    void run() {
        const auto& log = provider_->logger_;
        for (const auto& download : list_) {
            if (!download.isWellFormed()) {
                throw LodoFoundation::TextError("Refusing additional download with key \"" + download.signingKeyID +
                                                "\" and path \"" + download.path + "\"");
            }
        }
        const std::string base = remoteFolder(provider_->description_.remoteURL());
        const double timeout = provider_->timeoutInterval();
        const double fileTimeout = provider_->additionalDownloadTimeoutInterval();
        struct Planned {
            const RemoteAssetAdditionalDownload* download;
            platform::http::Request request;
        };
        std::vector<Planned> requests;
        for (const auto& download : list_) {
            const std::string url = base + "/" + download.path;
            requests.push_back({&download,
                                {.url = url, .headers = {}, .timeoutInterval = fileTimeout,
                                 .deadline = platform::http::kLargeAssetDeadline}});
            requests.push_back({&download,
                                {.url = url + ".sig", .headers = {}, .timeoutInterval = timeout,
                                 .deadline = platform::http::kSmallDocumentDeadline}});
        }
        log.debug(fmt::format("Will perform {} request(s) for additional download(s)", list_.size()));

        struct Staged {
            const RemoteAssetAdditionalDownload* download;
            fs::path stagedURL;
        };
        std::vector<Staged> staged;
        for (const auto& planned : requests) staged.push_back({planned.download, fetchAndStage(planned.request)});

        // Every file is checked (and extracted) before any reaches the cache folder.
        std::vector<fs::path> outputs;
        for (const auto& file : staged) {
            try {
                outputs.push_back(postProcessStagedDownload(*file.download, file.stagedURL));
            } catch (...) {
                log.error("Error moving staged download " + file.stagedURL.filename().string() + ": " +
                          LodoFoundation::describe(std::current_exception()));
                throw;
            }
        }
        for (std::size_t i = 0; i < staged.size(); ++i) {
            try {
                provider_->promoteStagedFile(outputs[i].filename().string());
            } catch (...) {
                log.error("Error moving staged download " + staged[i].stagedURL.filename().string() + ": " +
                          LodoFoundation::describe(std::current_exception()));
                throw;
            }
        }
        log.notice(fmt::format("Finished installing {} additional asset(s)", list_.size()));
    }

private:
    // The remote address without its last path component (and any query).
    static std::string remoteFolder(std::string url) {
        url = url.substr(0, url.find_first_of("?#"));
        const auto slash = url.rfind('/');
        return slash == std::string::npos ? url : url.substr(0, slash);
    }

    fs::path fetchAndStage(const platform::http::Request& request) {
        const auto& log = provider_->logger_;
        const auto logFailure = [&](const std::exception_ptr& error) {
            log.error("Error downloading additional download from " + request.url + ": " + LodoFoundation::describe(error));
        };
        auto& session = provider_->plainSession();
        std::optional<platform::http::DownloadResult> result;
        try {
            result.emplace(session.download(request));
            if (result->response.statusCode > 399) {
                throw LodoFoundation::TextError("HTTP error code " + std::to_string(result->response.statusCode));
            }
        } catch (...) {
            logFailure(std::current_exception());
            throw;
        }

        std::string name = request.url.substr(0, request.url.find_first_of("?#"));
        name = name.substr(name.rfind('/') + 1);
        const fs::path stagedURL = stagingFolder_ / name;
        log.debug("Staging additional download at " + stagedURL.string());
        try {
            std::error_code error;
            const auto status = fs::symlink_status(stagedURL, error);
            if (fs::is_directory(status)) {
                throw LodoFoundation::TextError(
                    "For some reason the additional download staging URL is a directory. This can't be, and I "
                    "refuse to delete directories because I'm a coward.");
            }
            if (fs::exists(status)) fs::remove(stagedURL);
            fs::copy_file(result->file.path(), stagedURL);
        } catch (...) {
            const auto error = std::current_exception();
            log.error("Error copying additional download to " + stagedURL.string() + ": " + LodoFoundation::describe(error));
            logFailure(error);
            throw;
        }
        return stagedURL;
    }

    fs::path postProcessStagedDownload(const RemoteAssetAdditionalDownload& download, const fs::path& stagedURL) {
        if (AssetSignature::isSignatureFileURL(stagedURL)) return stagedURL;
        const auto& log = provider_->logger_;
        const std::string name = stagedURL.filename().string();
        log.debug("Post-processing staged additional download " + name);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(stagedURL, error))) {
            throw LodoFoundation::TextError("Staged download doesn't exist at " + stagedURL.string());
        }
        try {
            const auto& keys = provider_->environment_.signingKeys;
            AssetSignature::validateAssetSignature(stagedURL.string(), download.signingKeyID, keys.get());
        } catch (const AssetSignatureValidationError& failure) {
            log.error("Asset signature validation error for " + name + ": " + failure.errorDescription());
            throw;
        }
        std::string extension = stagedURL.extension().string();
        for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension != "." + std::string(AssetSignature::archivePathExtension)) return stagedURL;

        log.debug("Verified asset " + name + " is an archive, extracting");
        const fs::path output = fs::path(stagedURL).replace_extension();
        // An older output must never pass for this archive's.
        fs::remove_all(output);
        extractInto(stagedURL, output);
        if (!fs::exists(fs::symlink_status(output, error))) {
            throw LodoFoundation::TextError(
                "Missing output after extracting directory from archive. Expected directory at " + output.string());
        }
        return output;
    }

    // Extracts the archive in a fresh folder beside it and moves only its
    // expected output into place, so nothing else in the staging folder is touched.
    void extractInto(const fs::path& archive, const fs::path& output) {
        fs::path scratch;
        try {
            scratch = platform::posix::makeUniqueFolder(stagingFolder_ / ".extract-");
        } catch (const platform::posix::PosixError&) {
            throw LodoFoundation::TextError("Couldn't make a folder to extract " + archive.filename().string());
        }
        struct RemoveScratch {
            fs::path path;
            ~RemoveScratch() {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        } removeScratch{scratch};
        try {
            LodoFoundation::Archive::extractDirectory(archive.string(), scratch.string());
        } catch (...) {
            provider_->logger_.fault("Failed to extract asset " + archive.filename().string());
            throw;
        }
        std::error_code error;
        if (fs::exists(fs::symlink_status(scratch / output.filename(), error))) {
            fs::rename(scratch / output.filename(), output);
        }
    }

    std::shared_ptr<RemoteAssetProviderBase> provider_;
    std::vector<RemoteAssetAdditionalDownload> list_;
    fs::path stagingFolder_;
};

void RemoteAssetProviderBase::processAdditionalDownloads(const ChosenAsset& chosen,
                                                         std::function<void(std::exception_ptr)> completion) {
    if (chosen.additionalDownloads.empty()) {
        logger_.debug(fmt::format("No additional downloads for asset version {}", chosen.version));
        completion(nullptr);
        return;
    }
    logger_.debug(fmt::format("Processing {} additional download(s)", chosen.additionalDownloads.size()));
    // The batch keeps the provider and the completion alive until it ends.
    QueuePresets::utilityConcurrent().async(
        [self = shared_from_this(), list = chosen.additionalDownloads, completion = std::move(completion)] {
            std::exception_ptr failure;
            try {
                AdditionalDownloads(self, list).run();
            } catch (...) {
                failure = std::current_exception();
            }
            detail::runOnMainQueue([completion, failure] { completion(failure); });
        });
}

} // namespace WexFoundation
