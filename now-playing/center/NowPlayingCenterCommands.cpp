// The center's media control on the local origin, and the upkeep of its local
// info between two reports (state changes, terminations, expiration).

#include "now-playing/center/NowPlayingCenter.hpp"

#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "platform/workspace/Workspace.hpp"

#include <cmath>

namespace WexNowPlaying {

namespace {
// sendRawLocalCommand compares against these two ids: after either one it refreshes the local
// origin before handing back the result.
constexpr MRMediaRemoteCommand kLikeTrack{21};
constexpr MRMediaRemoteCommand kDislikeTrack{22};

// The whole seconds of a skip interval, truncated toward zero; none when the
// interval is not finite or does not fit a signed 64-bit count.
std::optional<std::int64_t> wholeSeconds(double interval) {
    // NaN has to leave here: both range comparisons below are false for it, and converting it to
    // an integer is undefined behaviour.
    if (!std::isfinite(interval)) return std::nullopt;
    const double truncated = std::trunc(interval);
    // 2^63 is exactly representable; every double below it fits.
    if (truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0) return std::nullopt;
    // Examples: 15.9 gives 15, -0.5 gives 0, and -2^63 itself still fits.
    return static_cast<std::int64_t>(truncated);
}
} // namespace

NowPlayingCommand NowPlayingCenter::backCommand(std::int64_t interval) const {
    // Without a local info there is nothing to choose from, so the answer is a disabled
    // previous-track command, which back() sends all the same.
    const auto info = coalescedLocalNowPlayingInfo();
    return info ? info->backCommand(interval) : NowPlayingCommand::previousTrack().disabled(true);
}

NowPlayingCommand NowPlayingCenter::forwardCommand(std::int64_t interval) const {
    const auto info = coalescedLocalNowPlayingInfo();
    return info ? info->forwardCommand(interval) : NowPlayingCommand::nextTrack().disabled(true);
}

void NowPlayingCenter::sendInBackground(const NowPlayingCommand& command) {
    // Sends are not ordered against each other: two quick presses may reach
    // the service in either order.
    WexFoundation::Task<void>::start([self = shared_from_this(), command] {
        // The task holds a strong reference, so the center lives until the blocking send has
        // ended. The caller has long returned by then, so a missing local container or a client
        // error can only end as a log line.
        try {
            (void)self->sendRawLocalCommand(command);
        } catch (const std::exception& error) {
            self->logger_.errorLog(std::string("▶️ Command send failed: ") + error.what());
        }
    });
}

// Prefers the toggle command the player itself lists as supported, and falls back to an explicit
// pause or play derived from the playback data. All decisions use one copy of the info, so a
// change in between cannot mix two items.
void NowPlayingCenter::togglePlaying() {
    const auto info = coalescedLocalNowPlayingInfo();
    if (info) {
        // Id and options come from the supported entry, while the middle value is fixed to true
        // whatever the entry held.
        if (auto toggle = info->supportedCommand(MRCommand::togglePlayPause)) {
            sendInBackground(NowPlayingCommand{toggle->id, true, toggle->options});
            return;
        }
    }
    if (!info) {
        logger_.errorLog("Toggle playback command not available and couldn't find playback rate for play/pause");
        return;
    }
    // Anything that does not count as playing gets play.
    sendInBackground(info->playback.isPlaying() ? NowPlayingCommand::pause() : NowPlayingCommand::play());
}

void NowPlayingCenter::back(std::int64_t interval) {
    auto command = backCommand(interval);
    // The skip is adjusted by the info for the current time; without an info the disabled command
    // goes out as it is.
    if (const auto info = coalescedLocalNowPlayingInfo()) command = info->effectiveSkipCommand(command, now());
    sendInBackground(command); // also when disabled
}

void NowPlayingCenter::forward(std::int64_t interval) {
    auto command = forwardCommand(interval);
    if (const auto info = coalescedLocalNowPlayingInfo()) command = info->effectiveSkipCommand(command, now());
    sendInBackground(command);
}

void NowPlayingCenter::seek(double position) { sendInBackground(NowPlayingCommand::seek(position)); }

// Routes by id, and the helpers it calls hand their commands to sendInBackground, so a routed
// command never comes back here. A skipForward of 15.9 s becomes forward(15); an infinite interval
// stops at the error line.
void NowPlayingCenter::send(const NowPlayingCommand& command) {
    if (command.id == MRCommand::togglePlayPause) return togglePlaying();
    if (command.id == MRCommand::skipForward || command.id == MRCommand::skipBackward) {
        const auto seconds = wholeSeconds(command.skipInterval());
        if (!seconds) {
            logger_.errorLog("Refusing " + command.id.description() + " with skip interval " +
                             std::to_string(command.skipInterval()));
            return;
        }
        return command.id == MRCommand::skipForward ? forward(*seconds) : back(*seconds);
    }
    if (command.id == MRCommand::seekToPlaybackPosition) {
        const auto* position =
            command.options ? command.options->find(std::string(NowPlayingCommandOptionPlaybackPosition)) : nullptr;
        // A seek with no options, no position entry or a position that is not a number ends here
        // without sending anything.
        if (const auto seconds = position ? position->doubleValue() : std::nullopt) seek(*seconds);
        return;
    }
    sendInBackground(command);
}

// Skips the routing of send(): a toggle or skip leaves exactly as given.
void NowPlayingCenter::sendRaw(const NowPlayingCommand& command) { sendInBackground(command); }

NowPlayingCenter::CommandResult NowPlayingCenter::sendRawLocalCommand(const NowPlayingCommand& command) {
    const auto local = localContainer();
    if (!local) throw LodoFoundation::TextError("No local container");
    // The id comes from one copy of the container, and a throwing send leaves before the refresh,
    // so only a delivered like or dislike triggers it.
    auto result = send(command, local->id());
    if (command.id == kLikeTrack || command.id == kDislikeTrack) refreshLocalOrigin();
    return result;
}

void NowPlayingCenter::handlePlaybackStateChange(std::int64_t originID, MRPlaybackState state) {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    const auto local = localContainer();
    auto info = coalescedLocalNowPlayingInfo();
    // Only the origin on display matters, and without an info there is no playback data to update.
    if (!local || !info || local->id() != originID) return;
    logger_.log("Playback state changed for #" + std::to_string(originID) + ": " + std::to_string(state));
    info->playback.updateState(state, now());
    // The stored container keeps its own info; the replaced one becomes the
    // previous info, so the change's event carries it.
    setCoalescedLocalInfo(std::move(info));
}

void NowPlayingCenter::handleApplicationTermination(const std::string& bundleIdentifier) {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    const auto local = localContainer();
    // Without a known process there is no identifier to compare with.
    if (!local || !local->process) return;
    if (bundleIdentifier != local->process->displayBundleIdentifier() &&
        bundleIdentifier != local->process->clientBundleIdentifier)
        return;
    // The delayed turn holds the center weakly and looks at the local container afresh, so nothing
    // is cleared if a running process has taken over within the second.
    mainQueue_.asyncAfter(std::chrono::duration_cast<platform::dispatch::Clock::Duration>(terminationGrace),
                          [weak = weak_from_this()] {
                              if (auto center = weak.lock()) center->clearStaleLocalInfoIfNeeded("application terminated");
                          });
}

void NowPlayingCenter::clearLocalInfo() {
    // Sets the published value directly rather than through setCoalescedLocalInfo, which would
    // keep the replaced info as the previous one.
    coalescedLocalNowPlayingInfo_.set(std::nullopt);
    previousLocalInfo_.reset();
}

bool NowPlayingCenter::clearStaleLocalInfoIfNeeded(const std::string& reason) {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    const auto local = localContainer();
    if (!local || !local->process || local->process->isRunning(*workspace_)) return false;
    logger_.log("Now playing process " + LodoFoundation::quoted(local->process->displayBundleIdentifier()) + " (" +
                std::to_string(local->process->pid) + ") is no longer running (" + reason +
                "), clearing stale local now playing info");
    // Keeps the origin but drops info and process, so a repeated call stops at the missing process
    // above.
    store(NowPlayingContainer{local->origin, std::nullopt, std::nullopt});
    // The coalescing chain may publish the stored change only later, so the shown info is cleared
    // right away.
    clearLocalInfo();
    refreshLater(local->id());
    return true;
}

void NowPlayingCenter::runExpirationCheck() {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    // A process that has quit is handled first, since that also drops the process; the policies
    // judge only what is left.
    if (clearStaleLocalInfoIfNeeded("scheduled check")) return;
    if (!policiesEnabled_) return;
    auto local = localContainer();
    if (!local || !local->nowPlayingInfo || isValid(*local->nowPlayingInfo, *local)) return;
    // The stored container drops the rejected info too, so that a store of
    // another origin before the refreshed report cannot bring it back.
    local->nowPlayingInfo.reset();
    store(*local);
    clearLocalInfo();
    refreshLater(local->id());
}

} // namespace WexNowPlaying
