#pragma once

// The intent a Now Playing button runs: the command to send, whether the
// button saw the playback playing, and the playback as the button saw it
// (IntentPayload text of its PlaybackSnapshot), from which the override
// store learns what to expect.
//
// perform() decodes the command (failing with IntentPayloadError or the
// decoder's error before anything else happens), sets the override the
// command should produce on the shared override store, logs, starts sending
// the command on the shared task pool and returns without waiting for the
// helper; a failed send is only logged. isCurrentlyPlaying takes no part.

#include "WexloWidgetKitExtension/Entities/NowPlayingRecordAppEntity.hpp"
#include "WexloWidgetKitExtension/Service/AppIntentsServiceConsumer.hpp"
#include "now-playing/model/PlaybackSnapshot.hpp"
#include "platform/intents/AppIntent.hpp"

#include <optional>
#include <string>

namespace WexloWidgetKitExtension {

struct SendNowPlayingCommandAppIntent : platform::intents::AppIntent, AppIntentsServiceConsumer {
    static constexpr std::string_view title = "SendNowPlayingCommandAppIntent";

    platform::intents::IntentParameter<NowPlayingCommandAppEntity> command{"command"};
    platform::intents::IntentParameter<bool> isCurrentlyPlaying{"isCurrentlyPlaying"};
    platform::intents::IntentParameter<std::string> playbackSnapshot{"playbackSnapshot"};

    SendNowPlayingCommandAppIntent() = default;
    // isCurrentlyPlaying: the info's state is playing (1); the snapshot: the
    // info's, encoded (none without info or when encoding fails, unlogged).
    SendNowPlayingCommandAppIntent(NowPlayingCommandAppEntity commandEntity,
                                   const std::optional<WexNowPlaying::NowPlayingInfo>& nowPlayingInfo);

    void perform() override;

    // The state a command should produce: play gives playing (1); pause and
    // stop (3) paused (2); toggle the other of the snapshot's state, none
    // without a snapshot; any other command none.
    static std::optional<WexNowPlaying::MRPlaybackState> expectedState(
        const WexNowPlaying::NowPlayingCommand& command, const std::optional<WexNowPlaying::PlaybackSnapshot>& snapshot);
};

} // namespace WexloWidgetKitExtension
