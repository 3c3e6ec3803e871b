/*
 * Runs the whole bridge over a private message bus with real test players, from a player's
 * appearance to its end. A helper changes a player's properties, the MPRIS backend picks that up,
 * and the controller reports it through callbacks that put a flattened copy into an inbox. The
 * test then waits for the newest entry to match what it expects. Commands are followed the other
 * way, from the controller to the player's own record of calls.
 */
#include "now-playing/bridge/NowPlayingController.hpp"
#include "now-playing/model/NowPlayingInfo.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/mediaremote/MediaRemoteNames.hpp"
#include "platform/mediaremote/tests/MprisTestSupport.hpp"
#include "platform/workspace/InMemoryWorkspace.hpp"

namespace WexNowPlaying {
namespace {

namespace mr = platform::mediaremote;
using Metadata = std::map<std::string, sdbus::Variant>;
using WexBase::Value;

constexpr auto kAlpha = "org.mpris.MediaPlayer2.alpha";
constexpr auto kBeta = "org.mpris.MediaPlayer2.beta";

// Holds the parts of one report that the test compares. A missing value stays nullopt, while
// missing commands count as 0.
struct Seen {
    std::int64_t origin = 0;
    std::optional<std::string> bundle;
    std::optional<std::string> title;
    std::optional<std::int64_t> state;
    std::size_t commands = 0;
};

// The bridge on the MPRIS backend, with test players on a private bus.
struct EndToEndTest : mr::testing::MprisFixture {
    std::shared_ptr<platform::defaults::Defaults> defaults =
        platform::defaults::Defaults::open("bridge", folder.path());
    std::unique_ptr<NowPlayingController> controller;
    WexTesting::Inbox<Seen> seen;
    WexTesting::Inbox<std::int64_t> origins;

    // The controller goes first, because it uses the backend through a pointer that does not own
    // it and the base class ends that backend.
    void TearDown() override {
        controller.reset();
        MprisFixture::TearDown();
    }

    void startBridge() {
        // Must come first, as the backend pointer is taken from remote. The shared pointer built
        // from it has an empty owner, so releasing it deletes nothing.
        startRemote();
        // The fixture owns the backend and ends it after the controller.
        const std::shared_ptr<mr::MediaRemote> backend(std::shared_ptr<void>{}, remote.get());
        controller = std::make_unique<NowPlayingController>(NowPlayingController::Options{
            .mediaRemote = backend,
            .center = &center,
            .defaults = defaults.get(),
            .workspace = std::make_shared<platform::workspace::InMemoryWorkspace>()});
        controller->setAvailableOriginsChanged([this](const auto& list) {
            for (const auto& origin : list) origins.push(origin.id);
        });
        controller->setOriginNowPlayingInfoChanged(
            [this](const NowPlayingOriginData& origin, const auto& info, const auto& process, const auto& commands) {
                Seen one{.origin = origin.id, .commands = commands ? commands->size() : 0};
                if (process) one.bundle = process->clientBundleIdentifier;
                if (info) {
                    if (const auto* t = info->find(mr::kMRMediaRemoteNowPlayingInfoTitle); t && t->stringValue())
                        one.title = *t->stringValue();
                    if (const auto* s = info->find(kNowPlayingInfoInjectedPlaybackStateKey)) one.state = s->integerValue();
                }
                seen.push(one);
            });
        // Called last, so that both callbacks are in place before the first report can come.
        controller->activate();
    }

    // Only the newest entry counts, so an older match that has since been replaced does not pass.
    // The check is repeated after the wait because a time-out can also return entries.
    bool waitForSeen(const std::function<bool(const Seen&)>& match) {
        const auto got = seen.waitUntil([&](const std::vector<Seen>& all) {
            return !all.empty() && match(all.back());
        }, std::chrono::seconds(15));
        return !got.empty() && match(got.back());
    }

    // MPRIS gives the length in microseconds, so 180'000'000 is a track of three minutes. The new
    // track id marks a change of item, not just of title.
    void setTrack(const char* player, const std::string& id, const std::string& title) {
        control(player, "SetProperty", std::string("Metadata"),
                sdbus::Variant(Metadata{{"mpris:trackid", sdbus::Variant(sdbus::ObjectPath("/track/" + id))},
                                        {"xesam:title", sdbus::Variant(title)},
                                        {"mpris:length", sdbus::Variant(std::int64_t{180'000'000})}}));
    }

    void setStatus(const char* player, const std::string& status) {
        control(player, "SetProperty", std::string("PlaybackStatus"), sdbus::Variant(status));
    }
};

TEST_F(EndToEndTest, FollowsPlayersFromAppearingToVanishing) {
    startBridge();
    EXPECT_EQ(origins.waitFor(1), std::vector<std::int64_t>{mr::kLocalOriginIdentifier});
    ASSERT_TRUE(controller->isSupported());
    EXPECT_FALSE(controller->isDovezMusicSupported());

    // The desktop entry is what later appears as the bundle identifier; the identity "Alpha" is
    // not compared.
    const auto alpha = startPlayer(kAlpha, {"--identity", "Alpha", "--desktop-entry", "org.example.Alpha"});
    setTrack(kAlpha, "1", "One");
    // Never seen playing: held back.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return waitForClients(1); }));
    // Proving that nothing surfaces takes a wait: 600 ms give a wrong report time to arrive before
    // all entries are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    for (const auto& s : seen.values()) EXPECT_FALSE(s.bundle);

    // From here the player counts as having played. "Playing" arrives as state 1 and "Paused",
    // further down, as state 2.
    setStatus(kAlpha, "Playing");
    ASSERT_TRUE(waitForSeen([](const Seen& s) {
        return s.bundle == "org.example.Alpha" && s.title == "One" && s.state == 1 && s.commands > 0;
    }));
    EXPECT_EQ(seen.values().back().origin, mr::kLocalOriginIdentifier);
    const auto process = controller->latestNowPlayingInfoForOrigin(mr::kLocalOriginIdentifier);
    ASSERT_TRUE(process);

    setTrack(kAlpha, "2", "Two");
    ASSERT_TRUE(waitForSeen([](const Seen& s) { return s.title == "Two"; }));
    setStatus(kAlpha, "Paused");
    // The title is checked as well, so the pause must not lose or swap the track.
    ASSERT_TRUE(waitForSeen([](const Seen& s) { return s.title == "Two" && s.state == 2; }));

    // A command reaches the player.
    WexTesting::Inbox<bool> done;
    // Command 0 reaches the player as "Play". The inbox gets true only if there is a result and no
    // error.
    controller->sendCommand(NowPlayingCommandData(0, true, std::nullopt), mr::kLocalOriginIdentifier,
                            [&](auto result, auto error) { done.push(result.has_value() && !error); });
    EXPECT_EQ(done.waitFor(1), std::vector<bool>{true});
    // The player's record is read separately from the completion, so it is polled and not checked
    // once.
    ASSERT_TRUE(WexTesting::waitUntil([&] {
        const auto got = calls(kAlpha);
        return std::find(got.begin(), got.end(), "Play") != got.end();
    }));

    // A second player that plays surfaces over the paused one.
    const auto beta = startPlayer(kBeta, {"--identity", "Beta", "--desktop-entry", "org.example.Beta"});
    // The track is set before the status, so the title is already there when beta begins to play.
    setTrack(kBeta, "9", "Nine");
    setStatus(kBeta, "Playing");
    ASSERT_TRUE(waitForSeen([](const Seen& s) { return s.bundle == "org.example.Beta" && s.title == "Nine"; }));

    // It vanishes: the paused one, seen playing before, is back; then nothing.
    ::kill(beta, SIGKILL);
    // SIGKILL leaves the player no chance to sign off, so the bridge has to learn of its end from
    // the bus. Alpha may return although it is paused, because it has played before.
    WexTesting::waitForExit(beta, std::chrono::seconds(5));
    ASSERT_TRUE(waitForSeen([](const Seen& s) { return s.bundle == "org.example.Alpha"; }));
    ::kill(alpha, SIGKILL);
    WexTesting::waitForExit(alpha, std::chrono::seconds(5));
    ASSERT_TRUE(waitForSeen([](const Seen& s) { return !s.bundle; }));
}

} // namespace
} // namespace WexNowPlaying
