// Operation records, and connect and disconnect through the suspended-command
// bridge against the fake helper answering now, late, never, twice, from
// another thread, with a failure or a cancellation.

#include "helper/tests/ScriptingFixture.hpp"

#include "helper/Scripting/ScriptConnectionOperations.hpp"
#include "helper/Scripting/ScriptingOperationSupport.hpp"

#include "WexUI/TestSupport/FakeHelper.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "testing/Inbox.hpp"
#include "testing/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace WexloHelper {
namespace {

using namespace Testing;
using namespace std::chrono_literals;
using platform::xpc::XPCObject;
using Answer = WexUI::FakeHelper::Answer;
using Outcome = ScriptOperationResult::Outcome;

// Follows a connect or disconnect request from the entry point to the answer a script gets. The
// entry point either returns a record at once, as for a refusal, or returns nothing and lets the
// answer come later through the command's handler, which stores it in an inbox. The fake helper
// decides how and when the reply comes, and the manual clock decides when the time-out falls.
// Resumptions are queued on the main queue, so the tests drain it before they count answers.
TEST(ScriptOperationResult, AsScriptRecordHoldsSixEntriesWithNullsForAbsentValues) {
    // No field sets the "applied" entry: it follows from the outcome, true here and false for the
    // rejected record below.
    const auto applied = ScriptOperationResult{.outcome = Outcome::applied, .targetID = "T", .connected = true}
                             .asScriptRecord();
    EXPECT_EQ(applied, XPCObject::dictionary({{"outcome", XPCObject::uint64(ScriptCodes::outcomeApplied)},
                                              {"applied", XPCObject::boolean(true)},
                                              {"targetID", XPCObject::string("T")},
                                              {"reason", XPCObject::null()},
                                              {"connected", XPCObject::boolean(true)},
                                              {"listeningMode", XPCObject::null()}}));
    const auto rejected = ScriptOperationResult{.outcome = Outcome::rejected,
                                                .reason = "No.",
                                                .listeningMode = WexFoundation::ListeningMode::adaptive}
                              .asScriptRecord();
    // Looking entries up with at() makes a missing key fail the test, so an absent value must be
    // present as a null.
    const auto& entries = *rejected.dictionaryEntries();
    EXPECT_EQ(entries.at("outcome"), XPCObject::uint64(ScriptCodes::outcomeRejected));
    EXPECT_EQ(entries.at("applied"), XPCObject::boolean(false));
    EXPECT_EQ(entries.at("targetID"), XPCObject::null());
    EXPECT_EQ(entries.at("listeningMode"), XPCObject::uint64(ScriptCodes::listeningAdaptive));
}

// Answers every connection with a cancellation.
struct CancellingHelper final : WexUI::FakeHelper {
    // Replies within the call and does not go through the base class, so the test using it drains
    // the main queue instead of waiting for a recorded call.
    void connect(const WexCore::HeadsetConnectionRequest&, Reply<WexUI::ConnectionResponse> reply) override {
        reply(WexUI::ConnectionResponse::cancelled());
    }
};

// The fake helper in process, a main queue on a manual clock, and a command
// whose answers are recorded.
struct BridgeFixture : ScriptingFixture {
    explicit BridgeFixture(std::shared_ptr<WexUI::FakeHelper> helper = std::make_shared<WexUI::FakeHelper>())
        : fake(std::move(helper)) {
        // Nothing listens at this path, so a session bus connection opened from the variable
        // cannot reach the real bus of whoever runs the tests.
        environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        // The client's own deadlines lie past the bridge's.
        client = std::make_shared<WexUI::DeviceActionsClient>(
            fake, main, WexUI::DeviceActionsClient::Options{.connectTimeout = 1h, .requestTimeout = 1h});
        // The same headset has two identifiers joined by address 1. The operations are given
        // live-headset, and the answers must name reg-headset.
        remember("reg-headset", "Headset", address(1));
        headset = device("live-headset", "Headset", address(1));
        makeLive(headset);
        facts->disconnectable = {"live-headset"};
    }
    // Runs what is still queued while the members exist, since a late resumption may use the
    // answers or the client.
    ~BridgeFixture() { drainMain(); }

    // The handler captures the fixture, so a command must not answer after the fixture is gone. It
    // also checks that the answer is given on the main queue.
    ScriptCommandContext command() {
        return ScriptCommandContext({}, {}, [this](ScriptCommandAnswer answer) {
            EXPECT_TRUE(main.isCurrent());
            answers.push(std::move(answer));
        });
    }
    // A task may queue another one, which a single empty sync would not wait for. Four turns let a
    // chain of up to four such steps finish.
    void drainMain() {
        for (int turn = 0; turn < 4; ++turn) main.sync([] {});
    }
    std::vector<ScriptCommandAnswer> answered() { return answers.values(); }
    // Runs the operation as the connection does (on the main queue) and
    // returns what the entry point returned.
    std::optional<XPCObject> run(bool connect, const WexFoundation::Device& target) {
        // The whole block holds the main queue, so no resumption queued there can slip in before
        // the answers are counted.
        return main.sync([&] {
            auto context = command();
            auto record = connect ? connectOperation(checks, target, client, context)
                                  : disconnectOperation(checks, target, client, context);
            // With a record this answers the command at once. Without one it gives no answer, and
            // the operation does so later.
            context.finish(record);
            // Counted on the main queue: the resumption comes there later.
            answersAtReturn = answers.values().size();
            return record;
        });
    }

    // Declared before the queue that keeps a pointer to it, so that the clock is destroyed after
    // the queue member.
    platform::dispatch::ManualClock clock;
    platform::dispatch::DispatchQueue main{"main", {.clock = &clock}};
    // Puts this queue in place of the process-wide main queue, so code that asks for the main
    // queue also runs on the manual clock.
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope =
        platform::dispatch::mainQueueInstance().install(std::make_shared<platform::dispatch::DispatchQueue>(main));
    WexTesting::ScopedEnvironment environment;
    std::shared_ptr<WexUI::FakeHelper> fake;
    std::shared_ptr<WexUI::DeviceActionsClient> client;
    WexFoundation::Device headset;
    WexTesting::Inbox<ScriptCommandAnswer> answers;
    // The answers given when the entry point returned.
    std::size_t answersAtReturn = 0;
};

// Builds an expected result for the fixture's headset, under the identifier the registry gives it.
ScriptOperationResult record(Outcome outcome, std::optional<std::string> reason, std::optional<bool> connected) {
    return {.outcome = outcome, .targetID = "reg-headset", .reason = std::move(reason), .connected = connected};
}

TEST(ScriptOperationBridge, ConnectAnswersOnceWithTheHelpersResult) {
    struct Case {
        const char* name;
        Answer answer;
        ScriptOperationResult expected;
    };
    const Case cases[] = {
        {"now", Answer::now, record(Outcome::applied, {}, true)},
        {"failure", Answer::error, record(Outcome::failed, WexUI::FakeHelper::kFailureReason, false)},
        {"twice", Answer::twice, record(Outcome::applied, {}, true)},
        {"off thread", Answer::offThread, record(Outcome::applied, {}, true)},
        {"late", Answer::late, record(Outcome::applied, {}, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeFixture fixture;
        fixture.fake->setAnswer(c.answer);
        // Nothing is returned because the command is suspended, even where the helper answers now.
        EXPECT_EQ(fixture.run(true, fixture.headset), std::nullopt);
        // The entry point returned before the operation started.
        EXPECT_EQ(fixture.answersAtReturn, 0u);
        // The request must have reached the helper before the drain, or the drain could end with
        // nothing yet to deliver.
        fixture.fake->calls().waitFor(1);
        fixture.drainMain();
        // The helper holds its reply here, so an answer at this point could not have come from it.
        if (c.answer == Answer::late) {
            EXPECT_TRUE(fixture.answered().empty());
            fixture.fake->releaseLateAnswers();
        }
        // An off-thread reply may arrive after the drain above, so this waits for the first
        // answer. The drain that follows gives a second reply time to show up, without which the
        // count of one would prove little in the "twice" case.
        fixture.answers.waitFor(1);
        fixture.drainMain();
        const auto answers = fixture.answered();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers.front().result, c.expected.asScriptRecord());
    }
}

TEST(ScriptOperationBridge, AnOperationThatNeverAnswersTimesOutAfter130Seconds) {
    BridgeFixture fixture;
    fixture.fake->setAnswer(Answer::never);
    fixture.run(true, fixture.headset);
    fixture.fake->calls().waitFor(1);
    // Stops one second short of the limit to show that the time-out does not come early; the next
    // second reaches it exactly.
    fixture.clock.advance(operationTimeout - 1s);
    fixture.drainMain();
    EXPECT_TRUE(fixture.answered().empty());
    fixture.clock.advance(1s);
    fixture.drainMain();
    const auto answers = fixture.answered();
    ASSERT_EQ(answers.size(), 1u);
    // The connected value is empty and becomes a null, since a time-out does not tell whether the
    // device connected. A failure reported by the helper gives false instead.
    EXPECT_EQ(answers.front().result, record(Outcome::failed, "The operation timed out.", {}).asScriptRecord());
    // The client's own time-out answers later and changes nothing; it also
    // lets go of the request the fake keeps.
    fixture.clock.advance(1h);
    fixture.drainMain();
    EXPECT_EQ(fixture.answered().size(), 1u);
}

TEST(ScriptOperationBridge, CancelledConnectionsAndDisconnections) {
    {
        BridgeFixture fixture(std::make_shared<CancellingHelper>());
        fixture.run(true, fixture.headset);
        fixture.drainMain();
        ASSERT_EQ(fixture.answered().size(), 1u);
        EXPECT_EQ(fixture.answered().front().result,
                  record(Outcome::cancelled, "The connection was cancelled.", false).asScriptRecord());
    }
    // The fixture's headset once more, but marked as connected, the state a disconnection starts
    // from.
    auto connected = device("live-headset", "Headset", address(1));
    connected.isConnectedToHost = true;
    // After a failed disconnection the record says connected is true, because the device is still
    // connected; a failed connection says false.
    for (const auto& [answer, expected] :
         {std::pair{Answer::now, record(Outcome::applied, {}, false)},
          std::pair{Answer::error, record(Outcome::failed, "The device could not be disconnected.", true)}}) {
        BridgeFixture fixture;
        fixture.fake->setAnswer(answer);
        fixture.run(false, connected);
        fixture.fake->calls().waitFor(1);
        fixture.drainMain();
        ASSERT_EQ(fixture.answered().size(), 1u);
        EXPECT_EQ(fixture.answered().front().result, expected.asScriptRecord());
    }
}

TEST(ScriptOperationBridge, ARefusalAnswersAtOnceWithoutAskingTheHelper) {
    BridgeFixture fixture;
    // The registry has no record of this device, so the refusal names it by its own identifier.
    const auto phone = device("phone", "Phone", address(4), WexFoundation::DeviceKind::mobile);
    const auto answeredRecord = fixture.run(true, phone);
    const auto expected = ScriptOperationResult{.outcome = Outcome::rejected,
                                                .targetID = "phone",
                                                .reason = "Only headsets and paired Bluetooth accessories can be connected."}
                              .asScriptRecord();
    EXPECT_EQ(answeredRecord, expected);
    // Counted before any drain: the answer came from finish() within run(), with no resumption.
    ASSERT_EQ(fixture.answered().size(), 1u);
    EXPECT_EQ(fixture.answered().front().result, expected);
    // A request wrongly queued on the main queue would run here and show up in the helper's calls.
    fixture.drainMain();
    EXPECT_TRUE(fixture.fake->calls().values().empty());
}

} // namespace
} // namespace WexloHelper
