/*
 * Runs the MPRIS backend on a test session bus against real player processes and checks what its
 * clients see. A typical test starts a player, starts the remote, waits until the player is
 * listed, then changes the player through control() and reads the result back through the remote.
 * Changes arrive asynchronously, so a test waits for a visible effect before it asserts on
 * anything that depends on it. The fixture holds the bus, the test's own connection, the clock,
 * the queue and the notification center that these steps share. Answers and notifications are
 * gathered in inboxes, because they come through callbacks.
 */
#include "platform/mediaremote/MediaRemoteNames.hpp"
#include "platform/mediaremote/tests/MprisTestSupport.hpp"
#include "platform/mediaremote/tests/TestImages.hpp"

#include "testing/LogLines.hpp"

#include <cmath>
#include <future>
#include <sys/stat.h>

namespace platform::mediaremote::testing {
namespace {

using Metadata = std::map<std::string, sdbus::Variant>;
using WexBase::Value;

// The bus name, which control() and calls() take. Lookups such as state(), info() and send() take
// the desktop entry "alpha" instead.
constexpr auto kAlpha = "org.mpris.MediaPlayer2.alpha";

// The process stays, one line is logged, and the players go with the bus:
// the now-playing application changes to none and commands find no player.
TEST_F(MprisFixture, LosingTheSessionBusEndsTheFollowingWithALogLineNotTheProcess) {
    WexTesting::LogLines log;
    startPlayer(kAlpha, {"--desktop-entry", "alpha"});
    startRemote();
    ASSERT_TRUE(waitForClients(1));
    // Taken while the player is still listed, because the command at the end has to name a player
    // that is gone.
    const auto path = pathOf("alpha");
    WexTesting::Inbox<std::string> changes;
    // Observing starts after the player has appeared, so the expected list holds just the change
    // to "none" and not the player's arrival.
    auto token = observeApplicationChanges(changes);
    // The test's own connection is closed first, so that it is not open when the bus goes away.
    connection.reset();
    bus->stop();
    // The daemon may tell of the player's going while it shuts down, before
    // the connection closes: either way the application changes once.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return log.contains("Lost the session bus"); }));
    EXPECT_EQ(changes.waitFor(1), std::vector<std::string>{"none"});
    EXPECT_TRUE(clients().empty());
    // The return value is the refusal: with no player behind the path the command is not accepted
    // at all.
    EXPECT_FALSE(remote->MRMediaRemoteSendCommandToPlayer(0, std::nullopt, path, 1, queue,
                                                          [](const WexBase::Outcome<WexBase::Value>&) {}));
    EXPECT_EQ(log.linesHolding("Lost the session bus"), 1u);
}

TEST_F(MprisFixture, ListsOnePlayerPerOwnerAndLeavesTheProxyOut) {
    const auto alpha = startPlayer(kAlpha, {"--identity", "Alpha", "--desktop-entry", "org.example.Alpha"});
    // The playerctld proxy has a player's bus name but stands in front of other players. Listing
    // it would show the same player twice, so the count has to stay at 1.
    startPlayer("org.mpris.MediaPlayer2.playerctld");
    startRemote();
    ASSERT_TRUE(waitForClients(1));
    // A player that appears later, under an instance name and then its plain one too.
    const auto beta = startPlayer("org.mpris.MediaPlayer2.beta.instance77",
                                  {"--identity", "Beta", "--desktop-entry", "../not a desktop id"});
    // The same process now owns two MPRIS names. The list goes by owner, so the count becomes 2
    // and not 3.
    control("org.mpris.MediaPlayer2.beta.instance77", "RequestName", std::string("org.mpris.MediaPlayer2.beta"));
    ASSERT_TRUE(waitForClients(2));
    // The desktop entry given to this player cannot serve as an id, so the client is named from
    // its bus name, without the prefix. The name is waited for separately, as the count alone does
    // not show that it has settled.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return clientNamed("beta") != nullptr; }));

    const auto first = clientNamed("org.example.Alpha");
    const auto second = clientNamed("beta");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->displayName, std::optional<std::string>("Alpha"));
    EXPECT_EQ(first->processIdentifier, alpha);
    EXPECT_EQ(second->displayName, std::optional<std::string>("Beta"));
    EXPECT_EQ(second->processIdentifier, beta);

    const auto local = origin();
    EXPECT_EQ(local->uniqueIdentifier, 1);
    EXPECT_TRUE(local->isLocal);
    EXPECT_EQ(local->displayName, "Test Desk");
    WexTesting::Inbox<MRPairedDeviceRef> devices;
    // An error is pushed as null, so that the assertion below reports it and the test does not
    // wait for an answer that has already come.
    remote->MRMediaRemoteGetDeviceInfo(local, queue, [&](const WexBase::Outcome<MRPairedDeviceRef>& answer) {
        devices.push(answer.value() ? *answer.value() : nullptr);
    });
    const auto device = devices.waitFor(1).at(0);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->deviceClass, 9);
    EXPECT_EQ(device->name, "Test Desk");
    EXPECT_FALSE(remote->hasFunction("MRMediaRemoteSetSystemAppPlaybackQueue"));
    // Called anyway, it completes with the error, not with nothing.
    WexTesting::Inbox<WexBase::Outcome<void>> queueAnswers;
    remote->MRMediaRemoteSetSystemAppPlaybackQueue(std::make_shared<MRSystemAppPlaybackQueue>(), queue,
                                                   [&](const WexBase::Outcome<void>& answer) { queueAnswers.push(answer); });
    EXPECT_EQ(queueAnswers.waitFor(1),
              (std::vector<WexBase::Outcome<void>>{commandError(CommandStatus::unsupportedCommand)}));
    EXPECT_TRUE(remote->hasFunction("MRContentItemGetIsLiked"));
}

TEST_F(MprisFixture, TheSystemClientIsTheLastToStartPlayingElseTheLastToAppear) {
    // The remote runs before the players start, and each player is waited for in turn, so the
    // order in which they appear is certain.
    startRemote();
    startPlayer(kAlpha, {"--desktop-entry", "alpha"});
    ASSERT_TRUE(waitForClients(1));
    startPlayer("org.mpris.MediaPlayer2.beta", {"--desktop-entry", "beta"});
    ASSERT_TRUE(waitForClients(2));
    // Turns the asynchronous question into a plain value. "none" stands for an error or a null
    // client, "?" for a client without a bundle identifier.
    auto systemClient = [&] {
        WexTesting::Inbox<std::string> inbox;
        remote->MRMediaRemoteGetNowPlayingClientForOrigin(
            origin(), queue, [&](const WexBase::Outcome<MRNowPlayingClientRef>& answer) {
                const auto* client = answer.value();
                inbox.push(client && *client ? (*client)->bundleIdentifier.value_or("?") : "none");
            });
        return inbox.waitFor(1).at(0);
    };
    EXPECT_EQ(systemClient(), "beta");
    control(kAlpha, "SetProperty", std::string("PlaybackStatus"), sdbus::Variant(std::string("Playing")));
    ASSERT_TRUE(waitForState("alpha", 1));
    EXPECT_EQ(systemClient(), "alpha");
    control(kAlpha, "SetProperty", std::string("PlaybackStatus"), sdbus::Variant(std::string("Paused")));
    ASSERT_TRUE(waitForState("alpha", 2));
    // Pausing does not hand the role back to beta, although beta appeared later: alpha is still
    // the last one that started to play.
    EXPECT_EQ(systemClient(), "alpha");
}

// Feeds the remote values of the wrong type, too long or not a number, and checks that a bad field
// is cut or left out while the rest of the item still arrives.
TEST_F(MprisFixture, MetadataOfAnyTypeAndSizeReadsSafely) {
    startPlayer(kAlpha, {"--desktop-entry", "alpha"});
    startRemote();
    ASSERT_TRUE(waitForClients(1));
    // More artists than the remote keeps: 64 of the 70 are expected below.
    std::vector<std::string> artists(70, "A");
    control(kAlpha, "SetProperty", std::string("Metadata"),
            sdbus::Variant(Metadata{
                {"mpris:trackid", sdbus::Variant(sdbus::ObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack"))},
                {"xesam:title", sdbus::Variant(std::string(5000, 't'))},
                {"xesam:artist", sdbus::Variant(artists)},
                {"xesam:album", sdbus::Variant(std::int32_t{5})},
                {"mpris:length", sdbus::Variant(std::nan(""))},
            }));
    control(kAlpha, "SetProperty", std::string("Rate"), sdbus::Variant(std::nan("")));
    // Set last on purpose. Signals from one sender arrive in order, so once state 1 is seen the
    // metadata and rate sent before it have arrived too.
    control(kAlpha, "SetProperty", std::string("PlaybackStatus"), sdbus::Variant(std::string("Playing")));
    ASSERT_TRUE(waitForState("alpha", 1));
    auto got = info("alpha");
    const auto* identifier = got[kMRMediaRemoteNowPlayingInfoContentItemIdentifier].stringValue();
    ASSERT_TRUE(identifier);
    EXPECT_EQ(identifier->size(), 64U); // NoTrack: the hash of player and title
    // The title of 5000 bytes is cut to 4096.
    EXPECT_EQ(got[kMRMediaRemoteNowPlayingInfoTitle].stringValue()->size(), 4096U);
    const auto* artist = got[kMRMediaRemoteNowPlayingInfoArtist].stringValue();
    ASSERT_TRUE(artist);
    // The joined text has separators between the names, so counting the letter gives the number of
    // artists kept.
    EXPECT_EQ(std::count(artist->begin(), artist->end(), 'A'), 64);
    // An integer album, a NaN length and a NaN rate each lead to a missing key, even though the
    // player is playing and would otherwise show a rate.
    EXPECT_FALSE(got.contains(kMRMediaRemoteNowPlayingInfoAlbum));
    EXPECT_FALSE(got.contains(kMRMediaRemoteNowPlayingInfoDuration));
    EXPECT_FALSE(got.contains(kMRMediaRemoteNowPlayingInfoPlaybackRate));
    EXPECT_TRUE(got[kMRMediaRemoteNowPlayingInfoUniqueIdentifier].integerValue().has_value());

    // A track id sent as text is accepted as the identifier too, and a length of 180,000,000
    // microseconds reads as 180 s.
    control(kAlpha, "SetProperty", std::string("Metadata"),
            sdbus::Variant(Metadata{{"mpris:trackid", sdbus::Variant(std::string("spotify:track:9"))},
                                    {"mpris:length", sdbus::Variant(std::int64_t{180'000'000})}}));
    ASSERT_TRUE(WexTesting::waitUntil([&] {
        return info("alpha")[kMRMediaRemoteNowPlayingInfoContentItemIdentifier] == Value("spotify:track:9");
    }));
    EXPECT_EQ(info("alpha")[kMRMediaRemoteNowPlayingInfoDuration], Value(180.0));
}

// The time comes from the fixture's clock, which the test sets by hand, so the expected anchors
// are exact. An anchor that moved on each read would make an unchanged item look changed.
TEST_F(MprisFixture, ThePositionAnchorMovesOnlyOnSeekedRateAndRealDrift) {
    startPlayer(kAlpha, {"--desktop-entry", "alpha"});
    startRemote();
    ASSERT_TRUE(waitForClients(1));
    control(kAlpha, "SetProperty", std::string("PlaybackStatus"), sdbus::Variant(std::string("Playing")));
    ASSERT_TRUE(waitForState("alpha", 1));

    // The player has moved as far as the clock: the same dictionary, twice.
    clock = 1010;
    // MPRIS does not announce ordinary progress in Position through PropertiesChanged, so the
    // remote meets this value when it reads. Ten seconds from the anchor at time 1000 give exactly
    // 10 s: there is no drift, and the item keeps elapsed time 0 with timestamp 1000.
    control(kAlpha, "SetQuietly", std::string("Position"), sdbus::Variant(std::int64_t{10'000'000}));
    const auto before = item("alpha");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->nowPlayingInfo->find(kMRMediaRemoteNowPlayingInfoElapsedTime)->numberValue(), 0.0);
    EXPECT_EQ(before->elapsedTimeTimestamp, 1000);
    EXPECT_EQ(item("alpha")->nowPlayingInfo, before->nowPlayingInfo);

    // Seeked carries the new position itself, so the anchor becomes 42 s at time 1010.
    control(kAlpha, "EmitSeeked", std::int64_t{42'000'000});
    ASSERT_TRUE(WexTesting::waitUntil([&] { return info("alpha")[kMRMediaRemoteNowPlayingInfoElapsedTime] == Value(42.0); }));

    // Two seconds at rate 1 bring the player from 42 s to 44 s, and then the rate doubles. The
    // anchor has to move with the rate: left at 42 s and time 1010, it would count those two
    // seconds at rate 2 and give 46 s.
    clock = 1012;
    control(kAlpha, "SetQuietly", std::string("Position"), sdbus::Variant(std::int64_t{44'000'000}));
    control(kAlpha, "SetProperty", std::string("Rate"), sdbus::Variant(2.0));
    ASSERT_TRUE(WexTesting::waitUntil([&] { return info("alpha")[kMRMediaRemoteNowPlayingInfoPlaybackRate] == Value(2.0); }));
    const auto rated = item("alpha");
    EXPECT_EQ(rated->nowPlayingInfo->find(kMRMediaRemoteNowPlayingInfoElapsedTime)->numberValue(), 44.0);
    EXPECT_EQ(rated->elapsedTimeTimestamp, 1012);

    // Drift of more than a second, seen when the position is read.
    control(kAlpha, "SetQuietly", std::string("Position"), sdbus::Variant(std::int64_t{100'000'000}));
    // The clock still stands at 1012, so 44 s was expected and 100 s was read. That is 56 s off,
    // well past the one second allowed.
    EXPECT_EQ(info("alpha")[kMRMediaRemoteNowPlayingInfoElapsedTime], Value(100.0));
}

// Sends each supported command through the remote and compares the player's own record of calls,
// in order, with what was meant to reach it.
TEST_F(MprisFixture, EveryCommandReachesThePlayerAsItsCall) {
    startPlayer(kAlpha, {"--desktop-entry", "alpha"});
    startRemote();
    ASSERT_TRUE(waitForClients(1));
    // The object-path track id is what lets command 24 become SetPosition, and the length is what
    // it is clamped to: 150 s asked in a 100 s track arrives as 100000000.
    control(kAlpha, "SetProperty", std::string("Metadata"),
            sdbus::Variant(Metadata{{"mpris:trackid", sdbus::Variant(sdbus::ObjectPath("/t/1"))},
                                    {"mpris:length", sdbus::Variant(std::int64_t{100'000'000})}}));
    // The remote builds commands from the state it knows, so the new track must have arrived
    // before the first one is sent.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return info("alpha")[kMRMediaRemoteNowPlayingInfoContentItemIdentifier] == Value("/t/1"); }));
    using Options = std::optional<WexBase::Value::Dictionary>;
    const std::vector<std::tuple<std::uint32_t, Options, std::string>> cases{
        {0, std::nullopt, "Play"},
        {1, std::nullopt, "Pause"},
        {2, std::nullopt, "PlayPause"},
        {3, std::nullopt, "Stop"},
        {4, std::nullopt, "Next"},
        {5, std::nullopt, "Previous"},
        {17, WexBase::Value::Dictionary{{"kMRMediaRemoteOptionSkipInterval", 15.0}}, "Seek 15000000"},
        {18, WexBase::Value::Dictionary{{"kMRMediaRemoteOptionSkipInterval", 0.001}}, "Seek -1000"},
        {19, WexBase::Value::Dictionary{{"kMRMediaRemoteOptionPlaybackRate", 1.5}}, "Set Rate 1.5"},
        {24, WexBase::Value::Dictionary{{"kMRMediaRemoteOptionPlaybackPosition", 150.0}}, "SetPosition /t/1 100000000"},
        {25, WexBase::Value::Dictionary{{"kMRMediaRemoteOptionRepeatMode", 2}}, "Set LoopStatus Track"},
        {26, WexBase::Value::Dictionary{{"kMRMediaRemoteOptionShuffleMode", 3}}, "Set Shuffle true"},
    };
    std::vector<std::string> expected;
    for (const auto& [command, options, call] : cases) {
        // No value means no error.
        EXPECT_EQ(send("alpha", command, options), std::nullopt) << command;
        expected.push_back(call);
    }
    EXPECT_EQ(send("alpha", 6), commandError(CommandStatus::unsupportedCommand));
    // Comparing the whole record also shows that the unsupported command 6 was refused without a
    // call to the player.
    EXPECT_EQ(calls(kAlpha), expected);
}

TEST_F(MprisFixture, AHangingPlayerTimesOutAndAVanishingOneIsDropped) {
    const auto pid = startPlayer(kAlpha, {"--desktop-entry", "alpha"});
    // Short timeouts keep the test quick. They are part of the options and so have to be set
    // before the remote starts.
    auto given = options();
    given.callTimeout = std::chrono::milliseconds(300);
    given.commandTimeout = std::chrono::milliseconds(500);
    startRemote(std::move(given));
    ASSERT_TRUE(waitForClients(1));

    // A delay of -1 leaves Play unanswered while the process goes on serving its other calls. The
    // command timeout of 500 ms is what ends the wait.
    control(kAlpha, "SetAnswerDelay", std::string("Play"), std::int32_t{-1});
    EXPECT_EQ(send("alpha", 0), commandError(CommandStatus::timedOut));

    const auto path = pathOf("alpha");
    // SIGSTOP halts the whole process but leaves its bus connection open. The player therefore
    // keeps its name and stays listed, and just its answers are missing.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // A stopped player: the item still comes, from what is known, once the read times out.
    EXPECT_NE(item("alpha", false, std::chrono::seconds(3)), nullptr);
    EXPECT_EQ(send("alpha", 1), commandError(CommandStatus::timedOut));
    // The process must run again before it can act on the Exit call below.
    ASSERT_EQ(::kill(pid, SIGCONT), 0);

    WexTesting::Inbox<std::string> changes;
    auto token = observeApplicationChanges(changes);
    try {
        control(kAlpha, "Exit");
    } catch (const sdbus::Error&) {
        // It leaves without answering.
    }
    ASSERT_TRUE(waitForClients(0));
    // The last change is what counts here; the player's leaving has to end in "none".
    EXPECT_EQ(changes.waitFor(1).back(), "none");
    // The path saved earlier no longer leads to a player, so the command is refused at once and
    // not left to time out.
    EXPECT_FALSE(remote->MRMediaRemoteSendCommandToPlayer(0, std::nullopt, path, 1, queue,
                                                          [](const WexBase::Outcome<WexBase::Value>&) {}));
}

TEST_F(MprisFixture, SignalsFromAConnectionThatDoesNotOwnThePlayerAreDropped) {
    startPlayer(kAlpha, {"--desktop-entry", "alpha", "--identity", "Alpha"});
    startRemote();
    ASSERT_TRUE(waitForClients(1));
    // The same object path as a player's, but on the test's own connection, which does not own the
    // player's bus name. The sender is the one thing that tells these signals from real ones.
    auto spoof = sdbus::createObject(*connection, "/org/mpris/MediaPlayer2");
    auto signal = spoof->createSignal("org.freedesktop.DBus.Properties", "PropertiesChanged");
    // The three arguments of PropertiesChanged in their fixed order: the interface, the changed
    // values and the names of invalidated properties.
    signal << std::string("org.mpris.MediaPlayer2.Player")
           << std::map<std::string, sdbus::Variant>{{"PlaybackStatus", sdbus::Variant(std::string("Playing"))}}
           << std::vector<std::string>{};
    spoof->emitSignal(signal);
    spoof->emitSignal("Seeked").onInterface("org.mpris.MediaPlayer2.Player").withArguments(std::int64_t{77'000'000});
    // A real change after the spoofed ones: once it is seen, they have been handled.
    control(kAlpha, "SetProperty", std::string("Identity"), sdbus::Variant(std::string("Renamed")));
    ASSERT_TRUE(WexTesting::waitUntil([&] {
        const auto client = clientNamed("alpha");
        return client && client->displayName == std::optional<std::string>("Renamed");
    }));
    // Had the signals been taken, the state would be 1 and the elapsed time 77 s. Instead the
    // player is still stopped at 0.
    EXPECT_EQ(state("alpha"), 3U);
    EXPECT_EQ(info("alpha")[kMRMediaRemoteNowPlayingInfoElapsedTime], Value(0.0));
}

TEST_F(MprisFixture, InvalidatedPropertiesAreReadAgain) {
    startPlayer(kAlpha, {"--desktop-entry", "alpha"});
    startRemote();
    ASSERT_TRUE(waitForClients(1));
    control(kAlpha, "SetQuietly", std::string("PlaybackStatus"), sdbus::Variant(std::string("Paused")));
    // Invalidating names the property without its new value. State 2 can appear only if the remote
    // then asks the player for it.
    control(kAlpha, "Invalidate", std::string("PlaybackStatus"));
    EXPECT_TRUE(waitForState("alpha", 2));
}

// A change says what it changed: the player's state always, its item only
// when the track stayed (a new track's artwork needs a read), and that item
// is of the track playing now.
TEST_F(MprisFixture, ChangeNotificationsCarryTheStateAndTheItemWhenTheTrackStays) {
    startPlayer(kAlpha, {"--desktop-entry", "alpha"});
    startRemote();
    ASSERT_TRUE(waitForClients(1));
    using Carried = std::pair<std::int64_t, std::optional<std::string>>; // state, item "identifier title"
    // Notifications are kept in the order they arrive, so that the sequence can be compared as a
    // whole.
    WexTesting::Inbox<Carried> seen;
    auto token = center.addObserver(
        std::string(kMRMediaRemoteOriginNowPlayingInfoDidChangeNotification), nullptr, std::nullopt,
        [&seen](const platform::dispatch::Notification& n) {
            const auto& info = *userInfoOf(n.object);
            const auto state = info.find(std::string(kMRMediaRemotePlaybackStateUserInfoKey));
            const auto item = info.find(std::string(kMRNowPlayingContentItemUserInfoKey));
            std::optional<std::string> title;
            if (item != info.end()) {
                const auto& carried = *std::get<MRContentItemRef>(item->second)->nowPlayingInfo;
                const auto* text = carried.find(kMRMediaRemoteNowPlayingInfoTitle);
                const auto* identifier = carried.find(kMRMediaRemoteNowPlayingInfoContentItemIdentifier);
                // A missing title or identifier reads as empty text, so an item that lacks one
                // shows up as a mismatch and not as a null access.
                title = (identifier && identifier->stringValue() ? *identifier->stringValue() : "") + " " +
                        (text && text->stringValue() ? *text->stringValue() : "");
            }
            // -1 marks a notification without a state, which none of the expected entries allows.
            seen.push({state == info.end() ? -1 : std::get<std::int64_t>(state->second), title});
        });
    const auto track = [](const std::string& id, const std::string& title) {
        return sdbus::Variant(Metadata{{"mpris:trackid", sdbus::Variant(sdbus::ObjectPath(id))},
                                       {"xesam:title", sdbus::Variant(title)}});
    };
    control(kAlpha, "SetProperty", std::string("Metadata"), track("/t/1", "Song"));
    control(kAlpha, "SetProperty", std::string("PlaybackStatus"), sdbus::Variant(std::string("Playing")));
    control(kAlpha, "SetProperty", std::string("Metadata"), track("/t/2", "Next"));
    control(kAlpha, "SetProperty", std::string("PlaybackStatus"), sdbus::Variant(std::string("Paused")));
    // Traced through: the first track arrives while stopped (3) and without an item; playing (1)
    // keeps the track and carries "/t/1 Song"; the second track again comes without an item;
    // pausing (2) carries "/t/2 Next", which shows that the item was renewed with the track.
    EXPECT_EQ(seen.waitFor(4),
              (std::vector<Carried>{{3, std::nullopt}, {1, "/t/1 Song"}, {1, std::nullopt}, {2, "/t/2 Next"}}));
}

// The last reference may go in an observer of the layer's own change, on
// its bus thread (work a queue ran in place there): the handler under way
// still runs in the layer and its connection, and ends cleanly. Its end
// comes after the destructor, and a program about to exit can wait for it.
TEST_F(MprisFixture, ALayerDestroyedFromItsOwnChangeNotificationEndsCleanly) {
    startPlayer(kAlpha, {"--desktop-entry", "alpha"});
    startRemote();
    ASSERT_TRUE(waitForClients(1));
    WexTesting::Inbox<bool> destroyed;
    // Holds the handler on the bus thread after the layer has been destroyed, so the test can look
    // at the time between the destructor and the handler's return.
    std::promise<void> handlerMayReturn;
    std::atomic<bool> once = false;
    auto token = center.addObserver(
        std::string(kMRMediaRemoteOriginNowPlayingInfoDidChangeNotification), nullptr, std::nullopt,
        [&, mayReturn = handlerMayReturn.get_future().share()](const platform::dispatch::Notification&) {
            // The reset and the wait belong to the first notification alone; a later one returns
            // at once.
            if (once.exchange(true)) return;
            remote.reset();
            destroyed.push(true);
            mayReturn.wait();
        });
    control(kAlpha, "SetProperty", std::string("PlaybackStatus"), sdbus::Variant(std::string("Playing")));
    EXPECT_EQ(destroyed.waitFor(1), std::vector<bool>{true});
    // The destructor has returned, but the handler is still blocked, so the deferred end cannot
    // finish within 100 ms and the wait reports false.
    EXPECT_FALSE(MprisMediaRemote::awaitDeferredEnds(std::chrono::milliseconds(100))) << "its handler still runs";
    // Has to come before the long wait below, which would otherwise run to its timeout.
    handlerMayReturn.set_value();
    EXPECT_TRUE(MprisMediaRemote::awaitDeferredEnds(std::chrono::seconds(10)));
    // The player goes on changing; nothing of the layer is left to hear it.
    control(kAlpha, "SetProperty", std::string("PlaybackStatus"), sdbus::Variant(std::string("Paused")));
    // The observer refers to locals of this test, so it is ended before they go.
    token.cancel();
}

TEST_F(MprisFixture, ArtworkIsReadOnlyFromRegularFilesOfBoundedSize) {
    startPlayer(kAlpha, {"--desktop-entry", "alpha"});
    startRemote();
    ASSERT_TRUE(waitForClients(1));
    // Opening a FIFO for reading normally blocks until something writes to it, and nothing here
    // does. /dev/zero is the opposite case: it opens at once and its data has no end.
    const auto fifo = folder.path() / "cover.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto huge = folder.path() / "huge.png";
    const auto cover = folder.path() / "cover.jpg";
    // An image of 5000 by 2 is refused although it has few pixels in total.
    writeFile(huge, encodedImage(5000, 2, "png"));
    writeFile(cover, encodedImage(64, 48, "jpeg"));
    const std::vector<std::pair<std::string, bool>> cases{
        {"file://" + fifo.string(), false}, {"file:///dev/zero", false}, {"file://" + huge.string(), false},
        {"file://" + cover.string(), true}};
    for (const auto& [url, expected] : cases) {
        // The track id is made from the URL's length, so the URLs in the list must differ in
        // length. With two alike, the wait below would pass on the track before.
        const auto track = "/t/" + std::to_string(url.size());
        control(kAlpha, "SetProperty", std::string("Metadata"),
                sdbus::Variant(Metadata{{"mpris:trackid", sdbus::Variant(sdbus::ObjectPath(track))},
                                        {"mpris:artUrl", sdbus::Variant(url)}}));
        ASSERT_TRUE(WexTesting::waitUntil(
            [&] { return info("alpha")[kMRMediaRemoteNowPlayingInfoContentItemIdentifier] == Value(track); }));
        const auto got = item("alpha", true, std::chrono::seconds(5));
        // Refused artwork costs the item just its picture: the item itself still has to come.
        ASSERT_TRUE(got) << url;
        const auto* artwork = got->nowPlayingInfo->find(kMRMediaRemoteNowPlayingInfoArtworkData);
        EXPECT_EQ(artwork != nullptr, expected) << url;
        if (artwork) {
            const auto* bytes = artwork->dataValue();
            ASSERT_TRUE(bytes && bytes->size() > 8);
            // A PNG file starts with the byte 0x89 followed by "PNG", so index 1 holds the 'P'.
            // The source was a JPEG, which starts differently.
            EXPECT_EQ((*bytes)[1], 'P'); // re-encoded: a PNG whatever came in
        }
    }
}

} // namespace
} // namespace platform::mediaremote::testing
