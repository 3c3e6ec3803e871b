/*
 * Checks the scriptable in-memory MediaRemote: how its look-ups, commands and notifications answer
 * once a test has set them up. The fixture supplies one local origin with clients "a" and "b". A
 * test scripts the remote and calls the MR functions with the fixture's queue. Since answers come
 * through callbacks, they are collected in an Inbox, and waitFor blocks until enough have arrived
 * or its time is up.
 */
#include "platform/mediaremote/InMemoryMediaRemote.hpp"
#include "platform/mediaremote/MediaRemoteNames.hpp"

#include "platform/dispatch/NotificationCenter.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

namespace platform::mediaremote {
namespace {

using platform::dispatch::DispatchQueue;

struct InMemoryFixture : ::testing::Test {
    // Declared before remote, which keeps its address, so it is built first and destroyed last.
    platform::dispatch::NotificationCenter center;
    InMemoryMediaRemote remote{&center};
    DispatchQueue queue{"InMemoryMediaRemoteTests"};

    void SetUp() override {
        remote.addOrigin({.uniqueIdentifier = 1, .displayName = "Desk", .isLocal = true},
                         MRPairedDevice{.identifier = "D", .name = "Desk", .deviceClass = 9});
        remote.setClients(1, {{.key = "a", .bundleIdentifier = "org.example.A", .displayName = std::string("A")},
                              {.key = "b", .bundleIdentifier = "org.example.B", .displayName = std::string("B")}});
        // The two states differ on purpose: an answer of 2 must belong to "a" and an answer of 1
        // to "b".
        remote.setPlaybackState("a", 2);
        remote.setPlaybackState("b", 1);
    }
};

TEST_F(InMemoryFixture, HeldAnswersArriveInTheOrderTheTestPicks) {
    // From here on callbacks wait in a pending list until answer(index) releases them.
    remote.setAnswerMode(InMemoryMediaRemote::AnswerMode::held);
    WexTesting::Inbox<std::pair<std::string, std::uint32_t>> answers;
    for (const auto* key : {"a", "b"}) {
        remote.MRMediaRemoteGetPlaybackStateForClient(remote.origin(1), remote.client(key), queue,
                                                      [&answers, key](std::uint32_t state) { answers.push({key, state}); });
    }
    EXPECT_EQ(remote.pendingAnswers().size(), 2U);
    // Index 1 is b's request, the second one made. Releasing it leaves a's at index 0, and once
    // that is gone the list is empty and answer returns false.
    EXPECT_TRUE(remote.answer(1));
    EXPECT_TRUE(remote.answer(0));
    EXPECT_FALSE(remote.answer(0));
    const auto got = answers.waitFor(2);
    ASSERT_EQ(got.size(), 2U);
    EXPECT_EQ(got[0], (std::pair<std::string, std::uint32_t>{"b", 1}));
    EXPECT_EQ(got[1], (std::pair<std::string, std::uint32_t>{"a", 2}));
}

TEST_F(InMemoryFixture, AFunctionThatNeverAnswersIsRecordedButSilent) {
    remote.neverAnswer("MRMediaRemoteGetActiveOrigin");
    WexTesting::Inbox<bool> answers;
    remote.MRMediaRemoteGetActiveOrigin(queue, [&](bool answered, MROriginRef) { answers.push(answered); });
    // A second function that does answer shows that the silence concerns the named function alone,
    // not the queue or the whole remote.
    remote.MRMediaRemoteGetAvailableOrigins(queue, [&](std::vector<MROriginRef> origins) { answers.push(!origins.empty()); });
    // Asks for two answers although one is expected, so the wait lasts the full 300 ms and would
    // catch a late answer from the silenced function. Waiting for one would return too early to
    // prove anything.
    EXPECT_EQ(answers.waitFor(2, std::chrono::milliseconds(300)).size(), 1U);
    // The silenced call is listed as well, and the fixture's own set-up calls are not.
    EXPECT_EQ(remote.calls(), (std::vector<std::string>{"MRMediaRemoteGetActiveOrigin", "MRMediaRemoteGetAvailableOrigins"}));
}

TEST_F(InMemoryFixture, MissingOptionalFunctionsAnswerNone) {
    const auto a = remote.client("a");
    const auto path = MediaRemote::MRNowPlayingPlayerPathCreate(remote.origin(1), a, std::nullopt);
    // Both functions are shown to work first, so the different results below come from removing
    // them.
    EXPECT_TRUE(remote.MRNowPlayingClientEqualToClient(a, remote.client("a")));
    EXPECT_EQ(remote.MRNowPlayingPlayerPathGetClient(path), a);
    remote.removeFunction("MRNowPlayingClientEqualToClient");
    remote.removeFunction("MRNowPlayingPlayerPathGetClient");
    EXPECT_FALSE(remote.hasFunction("MRNowPlayingClientEqualToClient"));
    // Even a client compared with itself gives false, because a removed function yields an empty
    // result and does not fail.
    EXPECT_FALSE(remote.MRNowPlayingClientEqualToClient(a, a));
    EXPECT_EQ(remote.MRNowPlayingPlayerPathGetClient(path), nullptr);
    // Removing two functions leaves the others present, while a name that was not known to begin
    // with counts as absent.
    EXPECT_TRUE(remote.hasFunction("MRMediaRemoteSendCommandToPlayer"));
    EXPECT_FALSE(remote.hasFunction("MRNoSuchFunction"));
}

TEST_F(InMemoryFixture, NotificationsReachObserversOnlyWhenAskedFor) {
    WexTesting::Inbox<std::string> seen;
    auto token = center.addObserver(std::string(kMRMediaRemotePlayerNowPlayingInfoDidChangeNotification), nullptr,
                                    std::nullopt, [&](const platform::dispatch::Notification& n) {
                                        // The user info travels in the notification's object, so
                                        // the observer takes it from there and has to allow for
                                        // null.
                                        const auto* info = userInfoOf(n.object);
                                        seen.push(info && info->contains(std::string(kMRNowPlayingClientUserInfoKey))
                                                      ? "with client"
                                                      : "without");
                                    });
    const UserInfo info{{std::string(kMRNowPlayingClientUserInfoKey), remote.client("a")}};
    // Posted before notifications were asked for, so it must not reach the observer. The same post
    // after the switch does, which leaves one entry from two posts.
    remote.post(kMRMediaRemotePlayerNowPlayingInfoDidChangeNotification, info);
    remote.MRMediaRemoteSetWantsNowPlayingNotifications(true);
    remote.post(kMRMediaRemotePlayerNowPlayingInfoDidChangeNotification, info);
    EXPECT_EQ(seen.waitFor(1), (std::vector<std::string>{"with client"}));
}

// A look-up completes with its scripted error in place of its value, and an
// origin or player the script does not know with "No such player", code 35.
TEST_F(InMemoryFixture, LookUpsCompleteWithTheScriptedErrorOrNoSuchPlayer) {
    using Clients = WexBase::Outcome<std::vector<MRNowPlayingClientRef>>;
    WexTesting::Inbox<Clients> clients;
    // The error belongs to origin 1, so its look-up fails with code 7 although the fixture gave
    // that origin two clients.
    remote.setClientsError(1, lookupError(7, "busy"));
    remote.MRMediaRemoteGetNowPlayingClientsForOrigin(remote.origin(1), queue,
                                                      [&](const Clients& answer) { clients.push(answer); });
    remote.addOrigin({.uniqueIdentifier = 2, .displayName = "Gone"});
    // The reference is taken while origin 2 still exists, which gives the look-up below an origin
    // the remote has since dropped.
    const auto gone = remote.origin(2);
    remote.removeOrigin(2);
    remote.MRMediaRemoteGetNowPlayingClientsForOrigin(gone, queue, [&](const Clients& answer) { clients.push(answer); });
    EXPECT_EQ(clients.waitFor(2), (std::vector<Clients>{WexBase::DomainError("MediaRemote", 7, "busy"),
                                                        WexBase::DomainError("MediaRemote", 35, "No such player")}));

    using Commands = WexBase::Outcome<std::vector<MRCommandInfoRef>>;
    WexTesting::Inbox<Commands> commands;
    const auto path = MediaRemote::MRNowPlayingPlayerPathCreate(remote.origin(1), remote.client("a"), std::nullopt);
    // Client "a" exists but has no command list yet, and that alone makes the look-up fail with
    // code 35. After setSupportedCommands the same path succeeds.
    remote.MRMediaRemoteGetSupportedCommandsForPlayer(path, queue, [&](const Commands& answer) { commands.push(answer); });
    remote.setSupportedCommands("a", std::vector<MRCommandInfo>{{.command = 4, .enabled = false}});
    remote.MRMediaRemoteGetSupportedCommandsForPlayer(path, queue, [&](const Commands& answer) { commands.push(answer); });
    const auto got = commands.waitFor(2);
    ASSERT_EQ(got.size(), 2U);
    ASSERT_TRUE(got[0].error());
    EXPECT_TRUE(got[0].error()->is(lookupErrorDomain(), 35));
    ASSERT_TRUE(got[1].value());
    ASSERT_EQ(got[1].value()->size(), 1U);
    // The answer holds references, so the command info is dereferenced to compare contents and not
    // identity.
    EXPECT_EQ(*got[1].value()->front(), (MRCommandInfo{.command = 4, .enabled = false}));
}

TEST_F(InMemoryFixture, CommandsAreRecordedAndCompleteAsScripted) {
    const auto path = MediaRemote::MRNowPlayingPlayerPathCreate(remote.origin(1), remote.client("b"), std::nullopt);
    using Answer = WexBase::Outcome<WexBase::Value>;
    WexTesting::Inbox<Answer> answers;
    // The return value and the completion are scripted separately: the send below returns true,
    // yet its callback receives the error.
    remote.setCommandOutcome(true, commandError(CommandStatus::noSuchPlayer));
    EXPECT_TRUE(remote.MRMediaRemoteSendCommandToPlayer(18, WexBase::Value::Dictionary{{"kMRMediaRemoteOptionSkipInterval", 0.001}},
                                                        path, 0, queue,
                                                        [&](const Answer& answer) { answers.push(answer); }));
    // With false and no outcome the send is refused at once and its callback is not expected to
    // run, so the inbox holds just the first answer.
    remote.setCommandOutcome(false);
    EXPECT_FALSE(remote.MRMediaRemoteSendCommandToPlayer(0, std::nullopt, path, 1, queue,
                                                         [&](const Answer& answer) { answers.push(answer); }));
    EXPECT_EQ(answers.waitFor(1), (std::vector<Answer>{commandError(CommandStatus::noSuchPlayer)}));
    const auto sent = remote.sentCommands();
    // The refused command is recorded too, in the order sent, so sentCommands shows what was
    // attempted and not what succeeded.
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].command, 18U);
    EXPECT_EQ(sent[0].appOptions, 0U);
    EXPECT_EQ(sent[1].path->client->key, "b");
}

} // namespace
} // namespace platform::mediaremote
