/*
 * Turns a client's three requests into work on the lock screen and, where needed, into the end of
 * the process. Presenting decodes the pictures, stores them in the lock screen and replies from
 * its completion. A failed dismissal and an invalidation both schedule the exit callback on the
 * main queue. The completions and delayed blocks hold copies of the logger, queue and callback
 * instead of the service itself, so they can run after it is gone.
 */
#include "services/screen-preview/ScreenPreviewAgentService.hpp"

#include "services/screen-preview/WallpaperDecoding.hpp"

#include "WexUI/WexUIConstants.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <fmt/format.h>

namespace ScreenPreview {

ScreenPreviewAgentService::ScreenPreviewAgentService(Options options)
    : log_(WexUI::WexUIConstants::subsystemName(), "ScreenPreviewAgentService"),
      lockScreen_(LockScreenUI::make(std::move(options.framework))), exit_(std::move(options.exit)),
      mainQueue_(options.mainQueue ? *options.mainQueue : platform::dispatch::mainQueue()),
      displayIDs_(std::move(options.displayIDs)) {}

void ScreenPreviewAgentService::presentLockScreenPreview(WallpaperData wallpaperByDisplayID, PresentReply reply) {
    log_.notice("Request: present Lock Screen preview");
    // The display IDs are read afresh for each request. Without displayIDs_ every picture is
    // decoded; an empty set from it decodes none.
    auto decoded = decodeWallpapers(wallpaperByDisplayID,
                                    displayIDs_ ? std::optional(displayIDs_()) : std::nullopt);
    for (const auto displayID : decoded.rejected) {
        log_.error(fmt::format("The wallpaper for display {} is too large or not a picture; showing the default", displayID));
    }
    lockScreen_->setWallpaperByDisplayID(std::move(decoded.pictures));
    // Counts the pictures received, not those kept: with three sent, one for an absent screen and
    // one rejected, it logs 3.
    log_.debug([&] {
        return fmt::format("Received {} wallpapers in Lock Screen preview presentation request",
                           wallpaperByDisplayID.size());
    });
    lockScreen_->present([log = log_, reply = std::move(reply)](std::optional<WexUI::WexUIError> error) {
        if (error) log.error("Present Lock Screen preview failed: " + error->errorDescription());
        else log.notice("Presented Lock Screen preview");
        reply(std::move(error));
    });
}

void ScreenPreviewAgentService::dismissLockScreenPreview(std::function<void()> reply) {
    log_.notice("Request: dismiss Lock Screen preview");
    lockScreen_->dismiss([log = log_, queue = mainQueue_, exit = exit_,
                          reply = std::move(reply)](std::optional<WexUI::WexUIError> error) {
        if (!error) {
            log.notice("Dismissed Lock Screen preview");
        } else {
            // As the service has always done: a preview it cannot take down
            // ends the process, which takes its windows with it.
            log.fault("Dismiss Lock Screen preview failed, force-terminating service after quick delay");
            // The exit is only scheduled here, so the reply() below goes out ahead of it.
            queue.asyncAfter(failedDismissalExitDelay, [exit] {
                if (exit) exit(1);
            });
        }
        reply();
    });
}

void ScreenPreviewAgentService::invalidateService(std::function<void()> reply) {
    log_.notice("Request: invalidate service");
    // The reply is held, never sent: the client learns of the end from its connection.
    mainQueue_.asyncAfter(invalidationExitDelay, [log = log_, exit = exit_, reply = std::move(reply)] {
        log.notice("Invalidating service for realsies!");
        if (exit) exit(0);
    });
}

} // namespace ScreenPreview
