/*
 * Tests how a command sent through the controller ends: with a result, with an error, or
 * cancelled. SetUp brings up origin 1 with player "a" and waits until that player is presented, so
 * commands sent afterwards have a target. Tests that go through send() collect completions in a
 * shared inbox and read them with outcome(), while time passes only when the test advances the
 * clock. Commands for an unknown origin are checked directly, because they complete before
 * sendCommand returns.
 */
#include "now-playing/bridge/tests/BridgeFixture.hpp"

#include <thread>

namespace WexNowPlaying::testing {
namespace {

struct Outcome {
    std::optional<Value::Dictionary> result;
    std::optional<WexBase::DomainError> error;
    // Sampled inside the completion itself, because outcome() reads the entry later on the test's
    // thread, where the question would have another answer.
    bool onMainQueue = false;
};

struct CommandTest : BridgeFixture {
    // Held by shared pointer so that a test can swap in a new inbox while an earlier completion
    // still owns the old one.
    std::shared_ptr<WexTesting::Inbox<Outcome>> outcomes = std::make_shared<WexTesting::Inbox<Outcome>>();

    void SetUp() override {
        addOrigin(1, false, "Kitchen");
        remote->setClients(1, {client("a")});
        scriptPlayer("a");
        start();
        ASSERT_TRUE(waitForUpdate([](const Update& u) { return u.bundle.has_value(); }));
    }

    void send(std::int64_t command, std::int64_t origin = 1) {
        // The completion copies the inbox pointer as it is now, so a late completion lands in the
        // inbox of its own send and cannot be counted for a later one.
        controller->sendCommand(NowPlayingCommandData(command, true, std::nullopt), origin,
                                [outcomes = outcomes](auto result, auto error) {
                                    outcomes->push({result, error, platform::dispatch::mainQueue().isCurrent()});
                                });
    }

    Outcome outcome() {
        const auto got = outcomes->waitFor(1);
        // An empty answer means the wait gave up. Throwing fails the test here instead of calling
        // front() on an empty vector.
        if (got.empty()) throw std::runtime_error("no completion");
        return got.front();
    }
};

TEST_F(CommandTest, EveryOutcomeCompletesOnceOnTheMainQueue) {
    struct Case {
        const char* name;
        bool sent;
        WexBase::Outcome<Value> answer;
        std::optional<Value::Dictionary> expectedResult;
        std::optional<std::tuple<std::string, std::int64_t, std::string>> expectedError;
    };
    const Case cases[] = {
        {"success with statuses", true, Value(Value::Array{Value(0)}),
         Value::Dictionary{{"statuses", Value(Value::Array{Value(0)})}}, std::nullopt},
        {"success without an array", true, Value("done"), Value::Dictionary{{"statuses", Value(Value::Array{})}},
         std::nullopt},
        // The layer's code, whatever its text, is the client error's code.
        {"a status", true, mr::commandError(mr::CommandStatus::noSuchPlayer), std::nullopt,
         std::tuple{std::string("NowPlayingClient"), std::int64_t{3}, std::string("MediaRemote command error code 3")}},
        {"a time-out", true, mr::commandError(mr::CommandStatus::timedOut, "late"), std::nullopt,
         std::tuple{std::string("NowPlayingClient"), std::int64_t{4}, std::string("MediaRemote command error code 4")}},
        {"the player's own number", true, WexBase::DomainError(mr::commandErrorDomain(), 4096, "busy"), std::nullopt,
         std::tuple{std::string("NowPlayingClient"), std::int64_t{4096},
                    std::string("MediaRemote command error code 4096")}},
        {"not sent", false, Value(), std::nullopt,
         std::tuple{std::string("NowPlayingClient"), std::int64_t{-1}, std::string("Couldn't send command")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new inbox for each case makes the final count of one completion refer to this case
        // alone.
        outcomes = std::make_shared<WexTesting::Inbox<Outcome>>();
        remote->setCommandOutcome(c.sent, c.answer);
        send(1);
        const auto got = outcome();
        EXPECT_TRUE(got.onMainQueue);
        EXPECT_EQ(got.result, c.expectedResult);
        // Both sides must agree before the block below dereferences expectedError.
        ASSERT_EQ(got.error.has_value(), c.expectedError.has_value());
        if (got.error) {
            EXPECT_EQ(got.error->domain(), std::get<0>(*c.expectedError));
            EXPECT_EQ(got.error->code(), std::get<1>(*c.expectedError));
            EXPECT_EQ(got.error->errorDescription(), std::get<2>(*c.expectedError));
        }
        // The time-out of an answered command completes nothing more.
        clock.advance(10s);
        settle();
        EXPECT_EQ(outcomes->values().size(), 1U);
    }
    const auto sent = remote->sentCommands();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().command, 1U);
    EXPECT_EQ(sent.back().appOptions, 1U);
    EXPECT_EQ(sent.back().path->client->key, "a");
}

TEST_F(CommandTest, AnUnknownOriginFailsAtOnceOnTheCallersThread) {
    bool completed = false;
    const auto caller = std::this_thread::get_id();
    // Capturing locals by reference works here because the completion has run by the time
    // sendCommand returns, which the check on completed confirms.
    controller->sendCommand(NowPlayingCommandData(0, true, std::nullopt), 77, [&](auto result, auto error) {
        completed = true;
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_FALSE(result);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "NowPlayingController");
        EXPECT_EQ(error->code(), -1);
        EXPECT_EQ(error->errorDescription(), "Couldn't find origin controller");
    });
    EXPECT_TRUE(completed);
    // Ids beyond an origin's 32 bits name no origin either.
    completed = false;
    // The value is 4294967297, whose low 32 bits are 1. Cut down to 32 bits it would reach the
    // registered origin 1 instead of failing.
    controller->sendCommand(NowPlayingCommandData(0, true, std::nullopt), (std::int64_t{1} << 32) + 1,
                            [&](auto, auto error) { completed = error.has_value(); });
    EXPECT_TRUE(completed);
}

TEST_F(CommandTest, APlayerThatNeverAnswersIsCancelledAfterTheTimeOut) {
    remote->neverAnswer("MRMediaRemoteSendCommandToPlayer");
    send(2);
    // The clock moves only after the layer has received the command. 5999 ms then leave it
    // pending, and one more millisecond, 6000 in all, cancels it.
    ASSERT_TRUE(waitForCalls("MRMediaRemoteSendCommandToPlayer", 1));
    clock.advance(5999ms);
    settle();
    EXPECT_TRUE(outcomes->values().empty());
    clock.advance(1ms);
    const auto got = outcome();
    ASSERT_TRUE(got.error);
    EXPECT_EQ(got.error->errorDescription(), "Cancelled");
    EXPECT_EQ(got.error->code(), -1);
    EXPECT_TRUE(got.onMainQueue);
}

TEST_F(CommandTest, WithNothingSurfacedTheCommandGoesToTheSystemsClient) {
    // Nothing playing now: the origin has no client, and a system client that
    // the election would reject.
    remote->setClients(1, {});
    controller->refreshOriginID(1);
    flushMain();
    clock.advance(250ms);
    ASSERT_TRUE(waitForUpdate([](const Update& u) { return !u.bundle; }));
    send(0);
    auto got = outcome();
    ASSERT_TRUE(got.error);
    EXPECT_EQ(got.error->errorDescription(), "Cancelled");

    auto odd = client("odd");
    // A client without a display name is the kind the election turns down, so the command can
    // reach it only as the system client.
    odd.displayName.reset();
    remote->setClients(1, {odd});
    remote->setSystemClient(1, "odd");
    // outcome() returns the first entry, so the old inbox would hand back the earlier "Cancelled"
    // again.
    outcomes = std::make_shared<WexTesting::Inbox<Outcome>>();
    send(0);
    got = outcome();
    EXPECT_FALSE(got.error);
    EXPECT_EQ(remote->sentCommands().back().path->client->key, "odd");
}

} // namespace
} // namespace WexNowPlaying::testing
