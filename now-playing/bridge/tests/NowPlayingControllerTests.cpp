/*
 * Tests the controller as a whole: whether it counts itself supported, how it reports origins and
 * playback states, how it resends what it presents, and how it queues music. Support follows from
 * the functions the layer offers, and without it activation neither observes nor fetches anything.
 * The origin tests change the scripted layer, post a notification and compare what reached the
 * fixture's inboxes. Playback requests have a completion of their own, which runs at once when the
 * music queue is unsupported.
 */
#include "now-playing/bridge/NowPlayingController.hpp"
#include "now-playing/bridge/tests/BridgeFixture.hpp"

#include "platform/mediaremote/InMemoryMediaRemote.hpp"
#include "platform/mediaremote/MprisMediaRemote.hpp"

#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace WexNowPlaying {
namespace {

namespace mr = platform::mediaremote;

TEST(NowPlayingControllerSupport, FollowsTheFunctionsTheLayerHas) {
    // One function taken away from the layer, or none, and the two answers expected. The answers
    // are independent: losing a music queue function leaves general support in place, and the
    // reverse.
    struct Case {
        std::optional<std::string> missing;
        bool supported;
        bool music;
    };
    const Case cases[] = {
        {std::nullopt, true, true},
        {"MRMediaRemoteGetAvailableOrigins", false, true},
        {"MRMediaRemoteSendCommandToPlayer", false, true},
        {"MRMediaRemoteSetShuffleMode", false, true}, // tested for though never called
        {"MRContentItemGetIsLiked", true, true},      // tested before each use instead
        {"MRNowPlayingClientEqualToClient", true, true},
        {"MRSystemAppPlaybackQueueSetRadioStationIDType", true, false},
        {"MRMediaRemoteSetSystemAppPlaybackQueue", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing.value_or("none missing"));
        auto remote = std::make_shared<mr::InMemoryMediaRemote>();
        // Removed before the controller exists, so its first answer already takes the gap into
        // account.
        if (c.missing) remote->removeFunction(*c.missing);
        NowPlayingController controller({.mediaRemote = remote});
        EXPECT_EQ(controller.isSupported(), c.supported);
        EXPECT_EQ(controller.isDovezMusicSupported(), c.music);
        // The answer is kept: a function that goes later does not change it.
        remote->removeFunction("MRMediaRemoteGetActiveOrigin");
        remote->removeFunction("MRSystemAppPlaybackQueueCreate");
        EXPECT_EQ(controller.isSupported(), c.supported);
        EXPECT_EQ(controller.isDovezMusicSupported(), c.music);
    }
}

TEST(NowPlayingControllerSupport, OnMprisOnlyTheMusicQueueIsMissing) {
    // Declared before the bus that uses its path, so the folder is destroyed after it.
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    NowPlayingController controller({.mediaRemote = std::make_shared<mr::MprisMediaRemote>()});
    EXPECT_TRUE(controller.isSupported());
    EXPECT_FALSE(controller.isDovezMusicSupported());
}


using testing::BridgeFixture;
using testing::Update;
using namespace std::chrono_literals;

// Both notifications are posted without any content, so the controller has to ask the layer again
// for the list or the active origin.
struct ControllerTest : BridgeFixture {
    void postOrigins() { remote->post(mr::kMRMediaRemoteAvailableOriginsDidChangeNotification, {}); }
    void postActive() { remote->post(mr::kMRMediaRemoteActiveOriginDidChangeNotification, {}); }
};

TEST_F(ControllerTest, OriginsAreReportedOnceEachAndTheActiveOneAtMostOnce) {
    addOrigin(1, true, "Desk");
    addOrigin(2, false, "Kitchen");
    remote->setActiveOrigin(1);
    start();
    controller->activate(); // a second activation does nothing
    const auto lists = originLists.waitFor(2);
    ASSERT_EQ(lists.size(), 2U);
    std::set<std::int64_t> ids;
    for (const auto& list : lists) {
        // Each origin arrives in a list of its own. The ids are gathered in a set because the
        // order of the two lists is not fixed.
        ASSERT_EQ(list.size(), 1U);
        ids.insert(list[0].id);
        ASSERT_TRUE(list[0].device);
    }
    EXPECT_EQ(ids, (std::set<std::int64_t>{1, 2}));
    EXPECT_EQ(activeOrigins.waitFor(1), std::vector<std::int64_t>{1});

    remote->setActiveOrigin(2);
    postActive();
    EXPECT_EQ(activeOrigins.waitFor(2), (std::vector<std::int64_t>{1, 2}));
    // Origin 1 was already reported as active, so returning to it adds nothing and the count below
    // stays at 2.
    remote->setActiveOrigin(1);
    postActive();
    settle();
    // The same list again registers nothing new.
    postOrigins();
    settle();
    EXPECT_EQ(activeOrigins.values().size(), 2U);
    EXPECT_EQ(originLists.values().size(), 2U);
    // One device info request for each of the two origins. The repeated list must not have caused
    // another.
    EXPECT_EQ(callCount("MRMediaRemoteGetDeviceInfo"), 2U);

    // A removed origin is not reported and is gone; one that comes back is new.
    remote->removeOrigin(2);
    postOrigins();
    settle();
    EXPECT_EQ(originLists.values().size(), 2U);
    bool unknown = false;
    // The completion for an unknown origin runs before sendCommand returns, so the flag can be
    // read on the next line.
    controller->sendCommand(NowPlayingCommandData(0, true, std::nullopt), 2, [&](auto, auto error) { unknown = error.has_value(); });
    EXPECT_TRUE(unknown);
    addOrigin(2, false, "Kitchen");
    remote->setActiveOrigin(2);
    postOrigins();
    EXPECT_EQ(originLists.waitFor(3).size(), 3U);
    // Coming back makes origin 2 a new registration, so it is reported as active a second time
    // even though 2 is already in the list.
    EXPECT_EQ(activeOrigins.waitFor(3), (std::vector<std::int64_t>{1, 2, 2}));
}

TEST_F(ControllerTest, PlaybackStatesAreRelayedForAnyOriginNamed) {
    addOrigin(1, true);
    start();
    ASSERT_EQ(originLists.waitFor(1).size(), 1U);
    // Origin 9 is never added to the layer. Its state must still be passed on, under the id that
    // the notification names.
    const auto other = std::make_shared<const mr::MROrigin>(mr::MROrigin{.uniqueIdentifier = 9, .displayName = "Elsewhere"});
    remote->post(mr::kMRMediaRemoteOriginNowPlayingApplicationPlaybackStateDidChangeNotification,
                 {{std::string(mr::kMRMediaRemoteOriginUserInfoKey), other},
                  {std::string(mr::kMRMediaRemotePlaybackStateUserInfoKey), std::int64_t{1}}});
    // Incomplete notifications report nothing.
    remote->post(mr::kMRMediaRemoteOriginNowPlayingApplicationPlaybackStateDidChangeNotification,
                 {{std::string(mr::kMRMediaRemoteOriginUserInfoKey), other}});
    // This one has a state but no origin, and the one before it an origin but no state.
    remote->post(mr::kMRMediaRemoteOriginNowPlayingApplicationPlaybackStateDidChangeNotification,
                 {{std::string(mr::kMRMediaRemotePlaybackStateUserInfoKey), std::int64_t{2}}});
    remote->post(mr::kMRMediaRemoteOriginNowPlayingApplicationPlaybackStateDidChangeNotification,
                 {{std::string(mr::kMRMediaRemoteOriginUserInfoKey), remote->origin(1)},
                  {std::string(mr::kMRMediaRemotePlaybackStateUserInfoKey), std::int64_t{2}}});
    const auto got = states.waitFor(2);
    settle();
    // Compares the whole list after settling, so an entry caused by either incomplete notification
    // would show up here.
    EXPECT_EQ(states.values(), (std::vector<std::pair<std::int64_t, std::uint32_t>>{{9, 1}, {1, 2}}));
}

TEST_F(ControllerTest, ThePushResendsWhatEachActivatedOriginPresents) {
    addOrigin(1, false, "Kitchen");
    remote->setClients(1, {client("a")});
    scriptPlayer("a", "Tune");
    // Made ahead of start() so that the push can be tried while no origin is registered.
    makeController();
    controller->pushCurrentStateForAllRegisteredOrigins(); // nothing registered yet
    start();
    ASSERT_TRUE(waitForUpdate([](const Update& u) { return u.title == "Tune"; }));
    settle();
    // Nothing changes between this count and the push, so the additional update can only be a
    // resend of the same content.
    const auto before = updates->values().size();
    controller->pushCurrentStateForAllRegisteredOrigins();
    const auto after = updates->waitFor(before + 1);
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back().title, "Tune");
    EXPECT_EQ(after.back().bundle, "org.example.a");
    EXPECT_EQ(after.back().commands, 2U);
}

TEST_F(ControllerTest, WithoutTheLayerNothingIsObservedOrFetched) {
    // Lacking this single function is enough to make the layer count as unsupported.
    remote->removeFunction("MRMediaRemoteGetActiveOrigin");
    addOrigin(1, true);
    start();
    EXPECT_FALSE(controller->isActivated());
    // Even activation must not have called the layer, although an origin is there to be found.
    EXPECT_TRUE(remote->calls().empty());
    EXPECT_FALSE(controller->latestNowPlayingInfoForOrigin(1));
}

TEST_F(ControllerTest, PlaybackRequestsQueueTheStationElseTheTracks) {
    // Music is set up as already running, under process id 4242, so these requests do not depend
    // on launching it.
    workspace->setRunning("com.dovez.Music", {4242});
    makeController();
    ASSERT_TRUE(controller->isDovezMusicSupported());
    // A request and the queue that the layer should receive for it. Fields left out of expected
    // keep their defaults, so a station request must come without tracks and a track request
    // without a station.
    struct Case {
        const char* name;
        NowPlayingSystemPlaybackQueueRequest request;
        mr::MRSystemAppPlaybackQueue expected;
    };
    auto both = NowPlayingSystemPlaybackQueueRequest::initWithTrackIdentifiers({"t1", "t2"});
    // Adding a station to a request that has tracks covers the case where both are given: the
    // station wins and the tracks are left out.
    both.stationIdentifier = "ra.1";
    const Case cases[] = {
        {"tracks", NowPlayingSystemPlaybackQueueRequest::initWithTrackIdentifiers({"t1", "t2"}),
         {.kind = 3, .replaceIntent = true, .requestingImmediatePlayback = true,
          .tracklistStoreIDs = {"t1", "t2"}, .genericTrackIdentifiers = {"t1", "t2"}}},
        {"a station", NowPlayingSystemPlaybackQueueRequest::initWithStationIdentifier("ra.1"),
         {.kind = 2, .replaceIntent = true, .requestingImmediatePlayback = true, .radioStationIDType = 2,
          .radioStationStringIdentifier = "ra.1"}},
        {"both: the station", both,
         {.kind = 2, .replaceIntent = true, .requestingImmediatePlayback = true, .radioStationIDType = 2,
          .radioStationStringIdentifier = "ra.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The completion refers to this inbox by reference, so the wait below has to see it finish
        // before the iteration ends.
        WexTesting::Inbox<std::optional<WexBase::DomainError>> done;
        controller->performPlaybackRequest(c.request, [&](auto error) { done.push(error); });
        ASSERT_EQ(done.waitFor(1).size(), 1U);
        EXPECT_FALSE(done.values()[0]);
        const auto submitted = remote->submittedSystemPlaybackQueues();
        ASSERT_FALSE(submitted.empty());
        // Submissions add up over the cases, so the last one belongs to the current request.
        const auto& got = submitted.back();
        EXPECT_EQ(got.kind, c.expected.kind);
        EXPECT_EQ(got.tracklistStoreIDs, c.expected.tracklistStoreIDs);
        EXPECT_EQ(got.genericTrackIdentifiers, c.expected.genericTrackIdentifiers);
        EXPECT_EQ(got.radioStationIDType, c.expected.radioStationIDType);
        EXPECT_EQ(got.radioStationStringIdentifier, c.expected.radioStationStringIdentifier);
        EXPECT_TRUE(got.replaceIntent && got.requestingImmediatePlayback);
    }
    // A refused queue gives the layer's code (its own or the player's) in the music domain.
    const std::pair<WexBase::DomainError, std::int64_t> refusals[] = {
        {mr::commandError(mr::CommandStatus::unsupportedCommand), 1},
        {WexBase::DomainError(mr::commandErrorDomain(), 7, "refused"), 7},
    };
    // The code passes through unchanged, whether it is the layer's own status (1) or a number from
    // the player (7). Only the domain is replaced.
    for (const auto& [refusal, code] : refusals) {
        SCOPED_TRACE(code);
        remote->setSystemPlaybackQueueOutcome(refusal);
        WexTesting::Inbox<std::optional<WexBase::DomainError>> refused;
        controller->performPlaybackRequest(cases[0].request, [&](auto error) { refused.push(error); });
        const auto error = refused.waitFor(1).at(0);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), code);
        EXPECT_EQ(error->domain(), nowPlayingMusicErrorDomain());
        EXPECT_EQ(error->errorDescription(), "");
    }
}

TEST_F(ControllerTest, PlaybackRequestsFailWithoutTheMusicQueueOrWhenMusicCannotOpen) {
    // A different queue function is missing here than in the support test, and it is never
    // reached: the request fails before a queue is built.
    remote->removeFunction("MRSystemAppPlaybackQueueDestroy");
    makeController();
    std::optional<WexBase::DomainError> error;
    controller->performPlaybackRequest(NowPlayingSystemPlaybackQueueRequest::initWithStationIdentifier("s"),
                                       [&](auto e) { error = e; });
    ASSERT_TRUE(error); // at once, on this thread
    EXPECT_EQ(error->domain(), nowPlayingMusicErrorDomain());
    EXPECT_EQ(error->errorDescription(), "not supported");

    restart();
    workspace->setLaunchFailure("no such application");
    makeController();
    WexTesting::Inbox<std::optional<WexBase::DomainError>> done;
    controller->performPlaybackRequest(NowPlayingSystemPlaybackQueueRequest::initWithStationIdentifier("s"),
                                       [&](auto e) { done.push(e); });
    settle();
    // Settling first lets the failed launch be dealt with before time moves. The error is held
    // back for 300 ms: nothing at 299, and the completion one millisecond later.
    clock.advance(299ms);
    settle();
    EXPECT_TRUE(done.values().empty());
    clock.advance(1ms);
    const auto failed = done.waitFor(1);
    ASSERT_EQ(failed.size(), 1U);
    ASSERT_TRUE(failed[0]);
    // A failed launch must end the request before anything is handed to the layer.
    EXPECT_TRUE(remote->submittedSystemPlaybackQueues().empty());
}

} // namespace
} // namespace WexNowPlaying
