// When the helper asks the widget host to reload the Now Playing widgets:
// only when what they show of the local playback changes, once per burst.

#include "helper/Widgets/NowPlayingWidgetReloads.hpp"

#include "WexFoundation/Concurrency/Published.hpp"
#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace WexloHelper {
namespace {

using namespace std::chrono_literals;
using Info = std::optional<WexNowPlaying::NowPlayingInfo>;

Info playing(const std::string& title, bool isPlaying = true, std::string id = {}) {
    WexNowPlaying::NowPlayingInfo info;
    info.id = id.empty() ? "item-" + title : std::move(id);
    info.title = title;
    info.artist = "Band";
    info.playback.state = isPlaying ? 1 : 2;
    return info;
}

// Each case feeds the reloads a first value and then changes one at a time;
// after each the test reads whether a reload is armed, then lets it fall due.
TEST(NowPlayingWidgetReloads, OnlyAChangeOfWhatTheWidgetShowsAsksForAReload) {
    // Each step: the next value, and whether it asks.
    using Steps = std::vector<std::pair<Info, bool>>;
    struct Case {
        const char* name;
        Info first;
        bool firstAsks;
        Steps steps;
    };
    auto seeked = *playing("Song");
    seeked.playback.elapsedTime = 42;
    auto withArtwork = *playing("Song");
    withArtwork.artwork.wrappedValue = WexBase::Data{1, 2, 3};
    auto otherArtist = *playing("Song");
    otherArtist.artist = "Other Band";
    const Case cases[] = {
        {"nothing plays at the start: the widget shows that already", std::nullopt, false, {}},
        {"a player at the start", playing("Song"), true, {}},
        {"the same again, and a seek", playing("Song"), true, {{playing("Song"), false}, {seeked, false}}},
        {"the next track", playing("Song"), true, {{playing("Next"), true}}},
        {"the same title in another item", playing("Song"), true, {{playing("Song", true, "item-2"), true}}},
        {"paused, then playing again", playing("Song"), true, {{playing("Song", false), true}, {playing("Song"), true}}},
        {"the artwork and the artist", playing("Song"), true, {{withArtwork, true}, {otherArtist, true}}},
        {"the player ends", playing("Song"), true, {{std::nullopt, true}, {std::nullopt, false}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        platform::dispatch::ManualClock clock;
        WexFoundation::Published<Info> infos(test.first);
        WexTesting::Inbox<int> reloads;
        NowPlayingWidgetReloads subject({.infos = infos, .reload = [&] { reloads.push(1); }, .coalescing = 100ms, .clock = &clock});
        std::size_t asked = 0;
        const auto expectAsks = [&](bool asks) {
            EXPECT_EQ(clock.pendingTimerCount(), asks ? 1u : 0u);
            clock.advance(100ms);
            if (asks) ++asked;
            EXPECT_EQ(reloads.waitFor(asked).size(), asked);
        };
        expectAsks(test.firstAsks);
        for (const auto& [info, asks] : test.steps) {
            infos.set(info);
            expectAsks(asks);
        }
        subject.stop();
        EXPECT_EQ(reloads.values().size(), asked);
    }
}

// A burst of changes is one reload, sent once the coalescing has passed;
// after stop() a change and a reload still armed send nothing.
TEST(NowPlayingWidgetReloads, ABurstIsOneReloadAndNothingAsksAfterTheStop) {
    platform::dispatch::ManualClock clock;
    WexFoundation::Published<Info> infos(std::nullopt);
    WexTesting::Inbox<int> reloads;
    NowPlayingWidgetReloads subject({.infos = infos, .reload = [&] { reloads.push(1); }, .coalescing = 100ms, .clock = &clock});
    for (const char* title : {"One", "Two", "Three", "Four"}) {
        infos.set(playing(title));
        clock.advance(20ms);
    }
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
    EXPECT_TRUE(reloads.values().empty()) << "sent before the coalescing passed";
    clock.advance(20ms);
    EXPECT_EQ(reloads.waitFor(1).size(), 1u);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);

    infos.set(playing("Five"));
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
    subject.stop();
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
    infos.set(playing("Six"));
    clock.advance(1s);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
    EXPECT_EQ(reloads.values().size(), 1u);
}

} // namespace
} // namespace WexloHelper
