#pragma once

// The dialogs of the appcast backend's update session, written by the
// settings application (Wexlo/SoftwareUpdate/, over Qt). Every call is made
// on the main queue and every reply must come on the main queue, exactly
// once; texts are shown as plain text.

#include "software-update/AppcastItem.hpp"

#include "WexBase/Error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace WexSoftwareUpdate {

// Why an update check or download ended without an update; the message is
// the sentence the failure dialog shows.
struct UpdateFailureDomain {
    enum class Code : std::int64_t {
        // The build names no update feed.
        noFeed = 1,
        // The feed answered with a status other than 200.
        feedStatus = 2,
        // The feed could not be fetched or read.
        feedUnreadable = 3,
        // The update carries no signature, so it was not downloaded.
        notSigned = 4,
        // The download answered with a status other than 200.
        downloadStatus = 5,
        // The download is shorter or longer than the feed says.
        incomplete = 6,
        // The download could not be fetched.
        downloadFailed = 7,
        // The file could not be saved in the downloads folder.
        notSaved = 8,
        // The signature does not vouch for the file; it was deleted.
        notVerified = 9,
    };

    // "<vendor prefix>.SoftwareUpdate".
    static const std::string& name();
    static WexBase::DomainError error(Code code, std::string message);
};

class UpdateUserInterface {
public:
    virtual ~UpdateUserInterface() = default;

    // A newer build: its version, its release-notes link and "Download".
    // The reply says whether the user chose to download.
    virtual void showUpdateFound(const AppcastItem& item, std::function<void(bool download)> reply) = 0;
    // The verified file now has its name; "Show in Folder" opens its folder.
    virtual void showDownloaded(const AppcastItem& item, const std::filesystem::path& file,
                                std::function<void()> closed) = 0;
    // The running build is the newest.
    virtual void showUpToDate(std::function<void()> closed) = 0;
    // The check or the download failed; the error's message says why.
    virtual void showFailure(const WexBase::DomainError& failure, std::function<void()> closed) = 0;
};

} // namespace WexSoftwareUpdate
