/*
 * Answers the local-network status from two flags, options_.guarded and requested_. Unguarded,
 * both operations post `authorized` to the main queue; guarded, request() first runs the probe on
 * probes_, then sets requested_ and completes on the main queue. The number of connects tried has
 * no influence on the status.
 */
#include "Wexlo/Permissions/LocalNetworkPermission.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

#include "platform/dispatch/MainQueue.hpp"

namespace Wexlo {

LocalNetworkPermission::LocalNetworkPermission(Options options)
    : options_(std::move(options)), probes_("LocalNetworkAccess") {}

std::string LocalNetworkPermission::localizedName() const { return WexloStrings::loc_LocalNetworkPermissionName(); }

std::string LocalNetworkPermission::localizedDescription() const {
    return WexloStrings::loc_LocalNetworkPermissionDescription();
}

PermissionStatus LocalNetworkPermission::currentStatus() const {
    if (!options_.guarded) return PermissionStatus::authorized();
    if (!requested_) return PermissionStatus::undetermined();
    return PermissionStatus::custom(WexloStrings::loc_LocalNetworkPermissionExplanationMessage(), true);
}

void LocalNetworkPermission::fetchStatus(Completion completion) {
    platform::dispatch::postToMain([status = currentStatus(), completion = std::move(completion)] { completion(status); });
}

void LocalNetworkPermission::request(Completion completion) {
    if (!options_.guarded) return fetchStatus(std::move(completion));
    // Capturing self keeps the object alive through the probe and the posted block. requested_ is
    // written in the main-queue block, not here, so it needs no lock, and it is set before
    // currentStatus() is read so that the completion gets the explanation.
    probes_.async([self = shared_from_this(), completion = std::move(completion)] {
        (void)LocalNetworkAccess::requestAccess(self->options_.system);
        platform::dispatch::postToMain([self, completion] {
            self->requested_ = true;
            completion(self->currentStatus());
        });
    });
}

} // namespace Wexlo
