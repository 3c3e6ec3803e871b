#pragma once

// Builds the settings application's update centre with the backend this
// build was configured for (WEXLO_UPDATE_BACKEND): the null backend of
// distribution packages, or the signed-feed backend of tarball builds with
// the key of WEXLO_UPDATE_PUBLIC_KEY, our dialogs and the user's downloads
// folder. The application's runtime owns the result and hands it to what
// checks for updates.
//
//   auto center = makeSoftwareUpdateCenter({.alerts = alerts, .openURL = open, ...});

#include "software-update/WexSoftwareUpdateCenter.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace Wexlo {

struct SoftwareUpdateDependencies {
    std::shared_ptr<platform::ui::AlertPresenter> alerts;
    // The workspace's openURL (https: and file: URLs).
    std::function<bool(std::string_view url)> openURL;
    std::function<bool()> isAnalyticsEnabled;
    std::shared_ptr<platform::defaults::Defaults> standardDefaults;
    std::shared_ptr<platform::defaults::Defaults> groupDefaults;
    // Where downloads go; the user's downloads folder unless given.
    std::optional<std::filesystem::path> downloadsFolder{};
};

std::shared_ptr<WexSoftwareUpdate::WexSoftwareUpdateCenter> makeSoftwareUpdateCenter(SoftwareUpdateDependencies dependencies);

// The raw key of 64 hex digits; nothing for any other text.
std::optional<std::vector<std::uint8_t>> updatePublicKey(std::string_view hex);

// XDG_DOWNLOAD_DIR when it names an absolute folder, else ~/Downloads.
std::filesystem::path userDownloadsFolder();

} // namespace Wexlo
