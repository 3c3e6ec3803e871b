#include "WexloWidgetKitExtension/Intents/SendNowPlayingCommandAppIntent.hpp"

#include "WexloWidgetKitExtension/Stores/NowPlayingPlaybackStateOverrideStore.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "platform/posix/CurrentProcess.hpp"

namespace WexloWidgetKitExtension {

SendNowPlayingCommandAppIntent::SendNowPlayingCommandAppIntent(NowPlayingCommandAppEntity commandEntity,
                                                               const std::optional<WexNowPlaying::NowPlayingInfo>& nowPlayingInfo) {
    command.value = std::move(commandEntity);
    isCurrentlyPlaying.value = nowPlayingInfo && nowPlayingInfo->playback.state == 1;
    if (!nowPlayingInfo) return;
    try {
        playbackSnapshot.value = IntentPayload::encode(WexNowPlaying::PlaybackSnapshot::make(*nowPlayingInfo));
    } catch (const std::exception&) {
        // The button still works; the override then expects nothing.
    }
}

std::optional<WexNowPlaying::MRPlaybackState> SendNowPlayingCommandAppIntent::expectedState(
    const WexNowPlaying::NowPlayingCommand& command, const std::optional<WexNowPlaying::PlaybackSnapshot>& snapshot) {
    using namespace WexNowPlaying;
    // Stop leaves the item paused in the player (MRPlaybackState 3 is
    // "stopped", which a widget never shows for an item).
    if (command.id == MRCommand::play) return 1;
    if (command.id == MRCommand::pause || command.id == MRCommand::stop) return 2;
    if (command.id == MRCommand::togglePlayPause) {
        if (!snapshot) return std::nullopt;
        return snapshot->state == 1 ? 2 : 1;
    }
    return std::nullopt;
}

void SendNowPlayingCommandAppIntent::perform() {
    const auto decoded = command.value ? command.value->decode() : IntentPayload::decode<WexNowPlaying::NowPlayingCommand>(std::nullopt);
    std::optional<WexNowPlaying::PlaybackSnapshot> snapshot;
    try {
        if (playbackSnapshot.value) snapshot = IntentPayload::decode<WexNowPlaying::PlaybackSnapshot>(playbackSnapshot.value);
    } catch (const std::exception&) {
        // An unreadable snapshot only leaves a toggle without an expectation.
    }
    NowPlayingPlaybackStateOverrideStore::shared()->setOverride(expectedState(decoded, snapshot), snapshot);
    logger().log([&] {
        return "[PID: " + std::to_string(platform::posix::currentProcessID()) + "] SendNowPlayingCommandAppIntent.perform with " + decoded.description();
    });
    // The button's intent returns at once; the send goes on without it.
    (void)WexFoundation::Task<void>::start([provider = serviceProvider(), decoded](std::stop_token) {
        try {
            provider->nowPlayingSendCommand(decoded);
        } catch (const std::exception& error) {
            provider->logger().errorLog(std::string("SendNowPlayingCommandAppIntent.perform failed: ") + error.what());
        }
    });
}

} // namespace WexloWidgetKitExtension
