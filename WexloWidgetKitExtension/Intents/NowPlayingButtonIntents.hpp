#pragma once

// The Now Playing widget's launcher buttons: open a media application, play
// an item of the music library, ask for access to the music library. Each
// asks the helper through the shared provider and blocks until it answers.
//
// GUARANTEES
// - A record is read back from its entity first (IntentPayload: "Missing
//   encoded string value", "Failed to decode base64 string" or the
//   decoder's error); such a failure writes no line and asks nothing.
// - Then one line "<Type>.perform with <id>" ("RequestMusicAuthorization
//   AppIntent.perform" for the permission) to the widget log; a failure of
//   the helper adds "<Type>.perform error: <reason>" at error level and is
//   thrown on unchanged.
// - Not offered to the user outside the widget.

#include "WexloWidgetKitExtension/Entities/NowPlayingRecordAppEntity.hpp"
#include "WexloWidgetKitExtension/Service/AppIntentsServiceConsumer.hpp"
#include "platform/intents/AppIntent.hpp"

#include <string_view>

namespace WexloWidgetKitExtension {

struct NowPlayingAppLaunchAppIntent : platform::intents::AppIntent, AppIntentsServiceConsumer {
    static constexpr std::string_view title = "Launch Now Playing App";
    static constexpr bool isDiscoverable = false;

    platform::intents::IntentParameter<NowPlayingAppRecordAppEntity> app{"App"};

    NowPlayingAppLaunchAppIntent() = default;
    explicit NowPlayingAppLaunchAppIntent(const WexNowPlaying::NowPlayingAppRecord& record) { app.value.emplace(record); }

    void perform() override;
};

struct PlayContentItemAppIntent : platform::intents::AppIntent, AppIntentsServiceConsumer {
    static constexpr std::string_view title = "Play Content Item";
    static constexpr bool isDiscoverable = false;

    platform::intents::IntentParameter<NowPlayingContentItemAppEntity> item{"Content Item"};

    PlayContentItemAppIntent() = default;
    explicit PlayContentItemAppIntent(const WexNowPlaying::NowPlayingContentItem& content) { item.value.emplace(content); }

    void perform() override;
};

struct RequestMusicAuthorizationAppIntent : platform::intents::AppIntent, AppIntentsServiceConsumer {
    static constexpr std::string_view title = "Request Music Authorization";
    static constexpr bool isDiscoverable = false;

    // Asks for the launcher's state with the permission requested ({0, true},
    // as the widget's timeline asks); the state itself is dropped.
    void perform() override;
};

} // namespace WexloWidgetKitExtension
