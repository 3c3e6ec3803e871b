/*
 * Maps a music library's authorization onto PermissionStatus. fetchStatus() and request() differ
 * in the library call they make; both hand it to answerOnMain(), which runs it on worker_ and
 * delivers the mapped status on the main queue. No status is cached, so each call asks the library
 * again.
 */
#include "Wexlo/Permissions/MusicLibraryPermission.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Permissions/PermissionAnswer.hpp"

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
    // Reached when the value matches no enumerator, which a cast can produce. With no default
    // label in the switch, compilers can warn about an enumerator left out.
    return PermissionStatus::undetermined();
}

void MusicLibraryPermission::fetchStatus(Completion completion) {
    // shared_from_this() requires that a shared_ptr already owns this object, and the captured
    // self keeps library_ alive until the read is done.
    answerOnMain(worker_, [self = shared_from_this()] { return status(self->library_->currentStatus()); },
                 std::move(completion));
}

void MusicLibraryPermission::request(Completion completion) {
    // Waits for the user where the library asks one.
    answerOnMain(worker_, [self = shared_from_this()] { return status(self->library_->requestAuthorization()); },
                 std::move(completion));
}

} // namespace Wexlo
