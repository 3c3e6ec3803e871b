/*
 * Builds the one entry a Now Playing widget shows by trying sources in turn. fetchEntry() asks for
 * ready-made content and corrects its state from the shared override store, then asks for the
 * launcher, and falls back to errorEntry() when both are empty or a request throws. snapshot() and
 * timeline() share that path, and timeline() lets reloadPolicy() judge the finished entry.
 */
#include "WexloWidgetKitExtension/Timelines/NowPlayingWidgetKitTimelineProvider.hpp"

#include "WexloWidgetKitExtension/Service/WidgetErrorText.hpp"
#include "WexUI/Widgets/PlaybackStateDescription.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

namespace WexloWidgetKitExtension {

namespace {

// The same request for every widget: family byte 0, artwork included.
const WexUI::NowPlayingWidgetEntryConfiguration kEntryConfiguration{0, true};

} // namespace

NowPlayingWidgetKitTimelineProvider::NowPlayingWidgetKitTimelineProvider(std::function<WexBase::Date()> now)
    : now_(std::move(now)) {}

NowPlayingWidgetKitEntry NowPlayingWidgetKitTimelineProvider::placeholder(WidgetFamily) const {
    logger().log("[NowPlaying] Placeholder requested");
    return {now_(), std::nullopt, std::nullopt, NowPlayingWidgetAppIntent::fallbackConfiguration(), true, std::nullopt};
}

NowPlayingWidgetKitEntry NowPlayingWidgetKitTimelineProvider::errorEntry(std::string messageWhileEnabled) const {
    // The caller's text survives only while the helper is switched on; otherwise the disabled
    // message replaces it, whatever went wrong.
    auto message = serviceProvider()->isHelperAppEnabled() ? std::move(messageWhileEnabled)
                                                           : WexFoundation::LocalizedStrings::WIDGET_ERROR_MESSAGE_HELPER_DISABLED();
    return {now_(), std::nullopt, std::nullopt, NowPlayingWidgetAppIntent::fallbackConfiguration(), false, std::move(message)};
}

NowPlayingWidgetKitEntry NowPlayingWidgetKitTimelineProvider::fetchEntry(const NowPlayingWidgetAppIntent& configuration) const {
    const auto provider = serviceProvider();
    // Failures never fail a timeline: they become error entries.
    try {
        // An empty answer is no failure and leads on to the launcher, whereas an exception skips
        // the launcher and goes straight to the error entry.
        if (auto content = provider->nowPlayingFetchWidgetEntry(kEntryConfiguration)) {
            logger().log("[NowPlaying] Fetched widget entry with now playing info");
            if (content->info) {
                // The query needs the playback as reported, because it compares it with what the
                // button saw. It must therefore come before the state is overwritten, and it can
                // use up the override.
                if (const auto state = NowPlayingPlaybackStateOverrideStore::shared()->overrideState(*content->info)) {
                    logger().log("[NowPlaying] Using override playback state " + WexUI::playbackStateDescription(*state));
                    content->info->playback.state = *state;
                }
            }
            // Content without info is returned as well, so the launcher is asked for only when
            // there is no content at all.
            return {now_(), std::move(content), std::nullopt, configuration, false, std::nullopt};
        }
        // The false is requestMusicAuthorization: producing a timeline does not ask for that
        // permission.
        if (auto launcher = provider->nowPlayingFetchWidgetLauncherState(false, kEntryConfiguration)) {
            logger().log("[NowPlaying] Fetched widget entry with launcher state");
            return {now_(), std::nullopt, std::move(launcher), configuration, false, std::nullopt};
        }
    } catch (const std::exception& error) {
        const auto text = widgetErrorText(error);
        logger().log("[NowPlaying] Entry fetch failed: " + text);
        return errorEntry(text);
    }
    // Reached when both requests came back without throwing but had nothing to give.
    logger().log("[NowPlaying] \xF0\x9F\x94\xB4 Couldn't fetch now playing info nor launcher state :/");
    return errorEntry("Error");
}

NowPlayingWidgetKitEntry NowPlayingWidgetKitTimelineProvider::snapshot(const NowPlayingWidgetAppIntent& configuration,
                                                                       WidgetFamily) const {
    logger().log("[NowPlaying] Snapshot requested with " + configuration.description());
    auto entry = fetchEntry(configuration);
    logger().log("[NowPlaying] Snapshot entry produced " + entry.description());
    return entry;
}

Timeline<NowPlayingWidgetKitEntry> NowPlayingWidgetKitTimelineProvider::timeline(const NowPlayingWidgetAppIntent& configuration,
                                                                                WidgetFamily) const {
    logger().log("[NowPlaying] Timeline requested with " + configuration.description());
    auto entry = fetchEntry(configuration);
    logger().log("[NowPlaying] Timeline entry produced: " + entry.description());
    // Decided before the entry is moved into the timeline, since its content cannot be relied on
    // after the move.
    const auto policy = reloadPolicy(entry);
    return {{std::move(entry)}, policy};
}

TimelineReloadPolicy NowPlayingWidgetKitTimelineProvider::reloadPolicy(const NowPlayingWidgetKitEntry& entry) {
    if (entry.content && entry.content->info) {
        const auto& playback = entry.content->info->playback;
        // Either sign is enough: state 1 with rate 0 counts as playing, and so does a rate of 1.0
        // with another state.
        if (playback.isPlaying() || playback.playbackRate > 0) {
            // The hour runs from the entry's own date, which keeps the function free of the clock:
            // an entry dated 14:00 reloads at 15:00.
            return TimelineReloadPolicy::after(entry.date.addingTimeInterval(kReloadWhilePlaying));
        }
    }
    // Launcher and error entries arrive here too, because they carry no content.
    return TimelineReloadPolicy::never();
}

} // namespace WexloWidgetKitExtension
