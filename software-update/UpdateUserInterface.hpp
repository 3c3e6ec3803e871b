#pragma once

// The dialogs of the appcast backend's update session, written by the
// settings application (Wexlo/SoftwareUpdate/, over Qt). Every call is made
// on the main queue and every reply must come on the main queue, exactly
// once; texts are shown as plain text.

#include "software-update/AppcastItem.hpp"

#include <filesystem>
#include <functional>
#include <string>

namespace WexSoftwareUpdate {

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
    // The check or the download failed; the message says why.
    virtual void showFailure(const std::string& message, std::function<void()> closed) = 0;
};

} // namespace WexSoftwareUpdate
