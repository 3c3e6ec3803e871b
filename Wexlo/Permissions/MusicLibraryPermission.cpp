#include "Wexlo/Permissions/MusicLibraryPermission.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

#include "platform/dispatch/MainQueue.hpp"

namespace Wexlo {

using WexNowPlaying::MusicAuthorizationStatus;

MusicLibraryPermission::MusicLibraryPermission(std::shared_ptr<WexNowPlaying::MusicLibrary> library)
    : library_(std::move(library)), worker_("MusicLibraryPermission") {}

std::string MusicLibraryPermission::localizedName() const { return WexloStrings::loc_MusicLibraryPermissionName(); }

std::string MusicLibraryPermission::localizedDescription() const {
    return WexloStrings::loc_MusicLibraryPermissionDescription();
}

PermissionStatus MusicLibraryPermission::status(MusicAuthorizationStatus authorization) {
    switch (authorization) {
    case MusicAuthorizationStatus::notDetermined: return PermissionStatus::undetermined();
    case MusicAuthorizationStatus::denied: return PermissionStatus::denied();
    case MusicAuthorizationStatus::restricted: return PermissionStatus::restricted();
    case MusicAuthorizationStatus::authorized: return PermissionStatus::authorized();
    }
    return PermissionStatus::undetermined();
}

void MusicLibraryPermission::fetchStatus(Completion completion) {
    worker_.async([self = shared_from_this(), completion = std::move(completion)] {
        platform::dispatch::postToMain(
            [status = status(self->library_->currentStatus()), completion] { completion(status); });
    });
}

void MusicLibraryPermission::request(Completion completion) {
    // Waits for the user where the library asks one.
    worker_.async([self = shared_from_this(), completion = std::move(completion)] {
        platform::dispatch::postToMain(
            [status = status(self->library_->requestAuthorization()), completion] { completion(status); });
    });
}

} // namespace Wexlo
