// The Now Playing widget's timeline against a scripted provider: which
// entry comes of the helper's answers, the reload decision after the
// override, the log lines, and the buttons and backgrounds its view uses.

#include "ScriptedServiceProvider.hpp"

#include "WexloWidgetKitExtension/RootViews/NowPlayingWidgetKitRootView.hpp"
#include "WexloWidgetKitExtension/Timelines/NowPlayingWidgetKitTimelineProvider.hpp"

#include "WidgetLogMessages.hpp"

#include <gtest/gtest.h>

using namespace WexloWidgetKitExtension;
using WexNowPlaying::NowPlayingCommand;
using WexNowPlaying::NowPlayingInfo;
using WexNowPlaying::PlaybackSnapshot;
using Content = NowPlayingWidgetKitRootView::Content;

namespace {

// The provider is given this fixed time as its clock, so entry dates and the reload time, 3600
// seconds later, can be compared exactly.
const WexBase::Date kNow = WexBase::Date::fromUnixTime(1767265170);
// The system style differs from the artwork style of a default-constructed configuration, so a
// test can tell whether the requested configuration or the default one reached the entry.
const NowPlayingWidgetAppIntent kConfigured{NowPlayingWidgetBackgroundStyleAppEnum::system,
                                            NowPlayingSkipIntervalPreferenceAppEnum::skip15Seconds};

// State and rate are separate because the reload decision looks at both: a playback can be in
// state 2 and still have a rate above 0.
NowPlayingInfo track(WexNowPlaying::MRPlaybackState state, float rate) {
    NowPlayingInfo info;
    info.id = "song";
    info.title = "Song";
    info.playback.state = state;
    info.playback.playbackRate = rate;
    info.playback.elapsedTime = 12.5;
    info.playback.elapsedTimeTimestamp = 700000000;
    return info;
}

WexUI::NowPlayingWidgetEntry entryPlaying(WexNowPlaying::MRPlaybackState state, float rate) {
    return {kNow, track(state, rate), WexUI::NowPlayingWidgetTheme::artwork};
}

// The two lists have different lengths, so a description that swapped the counts would be noticed.
WexNowPlaying::NowPlayingLauncherState launcher() {
    WexNowPlaying::NowPlayingLauncherState state;
    state.recentlyPlayedContent.resize(3);
    state.suggestedApps.resize(2);
    return state;
}

// The member initialisers run before the constructor body, so the store already exists on the
// manual clock when it is installed as the shared one. Being declared after the store, scope also
// ends before it on teardown.
class NowPlayingTimeline : public ::testing::Test {
protected:
    NowPlayingTimeline() { scope.emplace(NowPlayingPlaybackStateOverrideStore::sharedInstance().install(overrides)); }

    LogRecorder log{"ModernWidget"};
    WidgetTesting::InstalledScriptedProvider installed;
    platform::dispatch::ManualClock clock;
    std::shared_ptr<NowPlayingPlaybackStateOverrideStore> overrides = std::make_shared<NowPlayingPlaybackStateOverrideStore>(clock);
    std::optional<WexBase::SharedInstance<NowPlayingPlaybackStateOverrideStore>::ScopedOverride> scope;
    // Takes the time from the function given here and not from the system clock.
    NowPlayingWidgetKitTimelineProvider provider{[] { return kNow; }};
};

} // namespace

// Each row sets up the helper's answers and follows them through one timeline call to the entry,
// its view content and its reload policy. The provider asks for a widget entry first, for the
// launcher state only if there is none, and makes an error entry if both are absent or a request
// throws.
TEST_F(NowPlayingTimeline, TheHelpersAnswersDecideTheEntryAndItsReload) {
    struct Case {
        const char* name;
        std::optional<WexUI::NowPlayingWidgetEntry> entry;
        std::optional<WexNowPlaying::NowPlayingLauncherState> launcher;
        std::optional<std::string> failure;
        bool helperEnabled;
        std::optional<WexNowPlaying::MRPlaybackState> overrideState;
        Content content;
        std::optional<std::string> errorMessage;
        // True expects a reload 3600 seconds after kNow, false expects none at all.
        bool reloadsInAnHour;
    };
    // State 2 still reloads at rate 0.5 but not at rate 0. The override row has state 1 at rate 0
    // and must end like paused at rate 0, so the override has to be applied before the policy is
    // chosen. The failing rows also hold a playable entry, to show that the failure wins over it.
    // With the helper off, its own message replaces "Error" and "timed out" alike.
    const Case cases[] = {
        {"playing", entryPlaying(1, 1), std::nullopt, std::nullopt, true, std::nullopt, Content::nowPlaying, std::nullopt, true},
        {"paused, rate above 0", entryPlaying(2, 0.5f), std::nullopt, std::nullopt, true, std::nullopt, Content::nowPlaying,
         std::nullopt, true},
        {"paused at rate 0", entryPlaying(2, 0), std::nullopt, std::nullopt, true, std::nullopt, Content::nowPlaying, std::nullopt,
         false},
        {"pause override before the decision", entryPlaying(1, 0), std::nullopt, std::nullopt, true, 2, Content::nowPlaying,
         std::nullopt, false},
        {"launcher", std::nullopt, launcher(), std::nullopt, true, std::nullopt, Content::launcher, std::nullopt, false},
        {"neither entry nor launcher", std::nullopt, std::nullopt, std::nullopt, true, std::nullopt,
         Content::helperCommunicationError, "Error", false},
        {"neither, helper off", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, Content::helperCommunicationError,
         "Wexlo is disabled", false},
        {"request fails", entryPlaying(1, 1), std::nullopt, "timed out", true, std::nullopt, Content::helperCommunicationError,
         "timed out", false},
        {"request fails, helper off", entryPlaying(1, 1), std::nullopt, "timed out", false, std::nullopt,
         Content::helperCommunicationError, "Wexlo is disabled", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto& scripted = *installed.provider;
        scripted.widgetEntry = test.entry;
        scripted.launcherState = test.launcher;
        scripted.failure = test.failure;
        scripted.helperEnabled = test.helperEnabled;
        // The snapshot comes from the same entry the provider will return, so the override matches
        // it. In rows without an override state this call clears what an earlier row set.
        overrides->setOverride(test.overrideState,
                               test.entry && test.entry->info ? std::optional(test.entry->info->playbackSnapshot()) : std::nullopt);

        const auto timeline = provider.timeline(kConfigured, WidgetFamily::systemMedium);
        ASSERT_EQ(timeline.entries.size(), 1u);
        const auto& entry = timeline.entries[0];
        // The view works out what to show from the entry alone, so this ties the timeline's result
        // to what the widget displays.
        EXPECT_EQ(NowPlayingWidgetKitRootView({entry, WidgetFamily::systemMedium}).content(), test.content);
        EXPECT_EQ(entry.errorMessage, test.errorMessage);
        EXPECT_FALSE(entry.isPlaceholder);
        EXPECT_EQ(entry.date, kNow);
        // Error entries carry the default configuration, the others the asked one.
        EXPECT_EQ(entry.configuration, test.errorMessage ? NowPlayingWidgetAppIntent::fallbackConfiguration() : kConfigured);
        if (test.overrideState) {
            EXPECT_EQ(entry.content->info->playback.state, *test.overrideState);
        }
        EXPECT_EQ(timeline.policy, test.reloadsInAnHour ? TimelineReloadPolicy::after(kNow.addingTimeInterval(3600))
                                                        : TimelineReloadPolicy::never());
    }
    // Every request asks for the same entry configuration, launcher without authorization.
    const auto requests = installed.provider->requests.values();
    EXPECT_EQ(requests.at(0), "nowPlayingFetchWidgetEntry 0 true");
    EXPECT_EQ(requests.at(5), "nowPlayingFetchWidgetLauncherState false 0 true");
}

// The whole log is compared, so an extra line or a changed order fails too. Snapshot and timeline
// share the fetch but are worded apart, and the override line comes between the fetch and the
// finished entry.
TEST_F(NowPlayingTimeline, SnapshotAndTimelineLinesDifferAndTheOverrideIsLogged) {
    installed.provider->widgetEntry = entryPlaying(1, 0);
    overrides->setOverride(2, track(1, 0).playbackSnapshot());
    (void)provider.snapshot(kConfigured, WidgetFamily::systemSmall);
    // The launcher state was not set either, so the second call runs into the error entry. Its
    // empty configuration is logged with the artwork style and an interval of 15.
    installed.provider->widgetEntry = std::nullopt;
    (void)provider.timeline({}, WidgetFamily::systemSmall);
    EXPECT_EQ(WidgetTesting::widgetMessages(log),
              (std::vector<std::string>{
                  "[NowPlaying] Snapshot requested with (backgroundStyle: system, skipInterval:15)",
                  "[NowPlaying] Fetched widget entry with now playing info",
                  "[NowPlaying] Using override playback state paused",
                  "[NowPlaying] Snapshot entry produced \xF0\x9F\x9F\xA2 Now Playing info with ID \"song\"",
                  "[NowPlaying] Timeline requested with (backgroundStyle: artwork, skipInterval:15)",
                  "[NowPlaying] \xF0\x9F\x94\xB4 Couldn't fetch now playing info nor launcher state :/",
                  "[NowPlaying] Timeline entry produced: \xF0\x9F\x94\xB4 Error: \"Error\"",
              }));
}

// A placeholder is made without fetching: its request is the only line in the log, where a fetch
// would have added its own. It does not reload.
TEST_F(NowPlayingTimeline, ThePlaceholderHasNothingAndTheDefaultConfiguration) {
    const auto entry = provider.placeholder(WidgetFamily::systemSmall);
    EXPECT_TRUE(entry.isPlaceholder);
    EXPECT_EQ(entry.configuration, NowPlayingWidgetAppIntent::fallbackConfiguration());
    EXPECT_EQ(NowPlayingWidgetKitRootView({entry, WidgetFamily::systemSmall}).content(), Content::redactedPlaceholder);
    EXPECT_EQ(NowPlayingWidgetKitTimelineProvider::reloadPolicy(entry), TimelineReloadPolicy::never());
    EXPECT_EQ(WidgetTesting::widgetMessages(log), std::vector<std::string>{"[NowPlaying] Placeholder requested"});
}

// The entry is filled step by step and nothing is removed, so each new description has to win over
// those before it. The resulting order is now playing info, launcher, error, and last the text for
// an empty entry.
TEST(NowPlayingEntry, DescriptionsNameTheFirstThingPresent) {
    NowPlayingWidgetKitEntry entry;
    EXPECT_EQ(entry.description(), "\xF0\x9F\x9F\xA1 Nothing? \xF0\x9F\xA4\xB7\xF0\x9F\x8F\xBB\xE2\x99\x82\xEF\xB8\x8F");
    entry.errorMessage = "Wexlo is disabled";
    EXPECT_EQ(entry.description(), "\xF0\x9F\x94\xB4 Error: \"Wexlo is disabled\"");
    entry.launcherState = launcher();
    EXPECT_EQ(entry.description(), "\xF0\x9F\x9F\xA2 Launcher with 3 item(s), 2 suggested app(s)");
    entry.content = entryPlaying(1, 1);
    EXPECT_EQ(entry.description(), "\xF0\x9F\x9F\xA2 Now Playing info with ID \"song\"");
}

// With now playing info the skip back command is the one the info supplies; without it a plain
// skip of the asked length is used.
TEST(NowPlayingActions, SkipsFallBackToPlainCommandsAndDirectSendIsRefused) {
    const NowPlayingWidgetKitActionProvider without(std::nullopt);
    EXPECT_EQ(without.skipBackCommand(15), NowPlayingCommand::skipBackward(15.0));
    EXPECT_EQ(without.skipForwardCommand(30), NowPlayingCommand::skipForward(30.0));
    const auto info = track(1, 1);
    const NowPlayingWidgetKitActionProvider with(info);
    EXPECT_EQ(with.skipBackCommand(15), info.backCommand(15));

    // The intent takes its playing flag from the provider's info, here state 1, and not from the
    // command, which is a pause.
    const auto intent = with.commandIntent(NowPlayingCommand::pause());
    EXPECT_EQ(intent->command.value->decode(), NowPlayingCommand::pause());
    EXPECT_EQ(intent->isCurrentlyPlaying.value, true);

    try {
        // Buttons act through the intent from commandIntent. Calling send directly has to throw
        // this one type; another exception would leave the test uncaught and fail it.
        with.send(NowPlayingCommand::play());
        ADD_FAILURE() << "send() went through";
    } catch (const NowPlayingWidgetKitActionProvider::SendUnsupportedError& error) {
        EXPECT_EQ(error.errorDescription(), "NowPlayingWidgetKitActionProvider doesn't support send()");
    }
}

// The two results depend on different inputs. Content decides which background is used, and the
// style alone decides whether the colour is enabled, so that flag stays true for artwork even
// without content.
TEST(NowPlayingRootView, TheColourBackgroundFollowsTheStyleOnlyWithContent) {
    struct Case {
        std::optional<WexUI::NowPlayingWidgetEntry> content;
        NowPlayingWidgetBackgroundStyleAppEnum style;
        NowPlayingWidgetKitRootView::Background background;
        bool enabled;
    };
    using enum NowPlayingWidgetBackgroundStyleAppEnum;
    using Background = NowPlayingWidgetKitRootView::Background;
    const Case cases[] = {
        {entryPlaying(1, 1), artwork, Background::colorBackground, true},
        {entryPlaying(1, 1), system, Background::colorBackground, false},
        {std::nullopt, artwork, Background::widgetBackground, true},
        {std::nullopt, system, Background::widgetBackground, false},
    };
    for (const auto& test : cases) {
        NowPlayingWidgetKitEntry entry;
        entry.content = test.content;
        entry.configuration.backgroundStyle = test.style;
        const NowPlayingWidgetKitRootView view{entry, WidgetFamily::accessoryCircular};
        EXPECT_EQ(view.background(), test.background);
        EXPECT_EQ(view.isColorBackgroundEnabled(), test.enabled);
        // The view is given an accessory family, and its desktop counterpart comes out as small.
        EXPECT_EQ(view.desktopWidgetFamily(), WexCore::WidgetFamilySurrogate::small);
        // The actions carry now playing info exactly when the entry has content, so with no
        // content they fall back to plain skip commands.
        EXPECT_EQ(view.nowPlayingActions()->info().has_value(), test.content.has_value());
    }
}
