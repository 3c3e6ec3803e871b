/*
 * Chooses the update backend at compile time and wires it into the update centre. The null backend
 * needs only the alert presenter; the signed-feed one also gets the build's public key, two HTTP
 * sessions, a downloads folder and the dialogs. The centre then takes over the backend and shares
 * the caller's defaults and alerts with it.
 */
#include "Wexlo/SoftwareUpdate/SoftwareUpdateSetup.hpp"

#include "Wexlo/SoftwareUpdate/Qt/UpdateDialogs.hpp"

#include "software-update/AppcastFeed.hpp"
#include "software-update/AppcastUpdateBackend.hpp"
#include "software-update/NullUpdateBackend.hpp"
#include "software-update/UpdateBuildSettings.hpp"

#include "WexFoundation/Version/AppVersion.hpp"

#include "platform/http/Session.hpp"
#include "platform/paths/Paths.hpp"

#include "WexBase/Hex.hpp"

#include <cstdlib>
#include <stdexcept>

namespace Wexlo {

std::optional<std::vector<std::uint8_t>> updatePublicKey(std::string_view hex) {
    // 64 digits make the 32 bytes of a raw Ed25519 key. Text of the right length with other
    // characters is left to hexDecoded, which yields nothing.
    if (hex.size() != 64) return std::nullopt;
    return WexBase::hexDecoded(hex);
}

std::filesystem::path userDownloadsFolder() {
    // An unset, empty or relative value falls through to the home folder. The path is not checked
    // for existence.
    if (const char* folder = std::getenv("XDG_DOWNLOAD_DIR"); folder && *folder == '/') return folder;
    return platform::paths::homeDirectory() / "Downloads";
}

namespace {

std::shared_ptr<WexSoftwareUpdate::UpdateBackend> makeUpdateBackend(const SoftwareUpdateDependencies& dependencies) {
    // This is no template, so the branch not taken must still compile in both configurations.
    if constexpr (!wexlo::build::appcastUpdateBackend) {
        return std::make_shared<WexSoftwareUpdate::NullUpdateBackend>(dependencies.alerts);
    } else {
        const auto key = updatePublicKey(wexlo::build::updatePublicKey);
        // A wrongly configured key stops the centre from being made, and the exception reaches the
        // caller of makeSoftwareUpdateCenter.
        if (!key) throw std::logic_error("WEXLO_UPDATE_PUBLIC_KEY is not a raw Ed25519 public key");
        // Only the feed's session sets a body limit here, as the archive may be far larger than a
        // feed.
        return WexSoftwareUpdate::AppcastUpdateBackend::make(
            {.feedSession = std::make_shared<platform::http::Session>(
                 platform::http::SessionConfiguration{.maximumBodySize = WexSoftwareUpdate::AppcastFeed::maximumSize}),
             .downloadSession = std::make_shared<platform::http::Session>(),
             .publicKey = *key,
             .downloadsFolder = dependencies.downloadsFolder.value_or(userDownloadsFolder()),
             .userInterface = std::make_shared<UpdateDialogs>(dependencies.openURL, WexFoundation::appShortVersionString()),
             .standardDefaults = dependencies.standardDefaults,
             .buildNumber = WexFoundation::appBuildNumber(),
             .systemProfile = WexSoftwareUpdate::SystemProfile::current()});
    }
}

} // namespace

std::shared_ptr<WexSoftwareUpdate::WexSoftwareUpdateCenter> makeSoftwareUpdateCenter(SoftwareUpdateDependencies dependencies) {
    auto backend = makeUpdateBackend(dependencies);
    return WexSoftwareUpdate::WexSoftwareUpdateCenter::make({.backend = std::move(backend),
                                                              .standardDefaults = dependencies.standardDefaults,
                                                              .groupDefaults = dependencies.groupDefaults,
                                                              .alerts = dependencies.alerts,
                                                              .isAnalyticsEnabled = dependencies.isAnalyticsEnabled,
                                                              .buildNumber = WexFoundation::appBuildNumber()});
}

} // namespace Wexlo
