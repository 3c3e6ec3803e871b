/*
 * Exercises the client that talks to the audio plug-in by message dictionaries, against a
 * transport that records what is sent and lets the test deliver events. Outgoing calls are
 * compared with complete dictionaries, while incoming events pass through the client's queue to a
 * subject whose messages the fixture collects. The blocking unhide calls run either with a
 * responder that answers inside the send or on a second thread, while the test delivers answers or
 * moves the manual clock. Before moving that clock a test waits until the other thread has set its
 * timer.
 */
#include "audio/BTAudioHAL/BTAudioHALClient.hpp"

#include "platform/audio/RecordingAudioPluginTransport.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"

#include <gtest/gtest.h>

#include <future>

namespace WexAudio {
namespace {

using namespace std::chrono_literals;
using Type = BTAudioHALClient::ConnectionType;
using WexBase::Value;

// Written in lower case on purpose of contrast: the identifiers and messages expected below carry
// the same address in upper case.
const WexFoundation::WCBluetoothAddress kAddress("00:1a:7d:da:71:13");

class BTAudioHALClientTest : public ::testing::Test {
protected:
    void flush() { queue_.sync([] {}); }
    // Drains the client's queue before copying, so events delivered earlier have reached the sink
    // by then.
    std::vector<BTAudioHALClient::XPCMessage> received() {
        flush();
        return received_;
    }
    // Runs work on a thread of its own (it blocks on the manual clock).
    std::future<void> start(std::function<void()> work) { return std::async(std::launch::async, std::move(work)); }

    platform::dispatch::ManualClock clock_;
    platform::dispatch::DispatchQueue queue_{"hal"};
    std::shared_ptr<platform::audio::RecordingAudioPluginTransport> transport_ =
        std::make_shared<platform::audio::RecordingAudioPluginTransport>();
    // Made from the transport, queue and clock, so those three have to be declared above it.
    std::shared_ptr<BTAudioHALClient> client_ =
        BTAudioHALClient::make({.transport = transport_, .queue = queue_, .clock = clock_});
    // Has to exist before token_ subscribes, since the sink appends to it.
    std::vector<BTAudioHALClient::XPCMessage> received_;
    WexBase::Cancellable token_ =
        client_->messageReceivedSubject().sink([this](const auto& message) { received_.push_back(message); });
};

// Builds a complete expected message. The id is 3 for all four kinds of call tested here; they
// differ in the device identifier and the arguments, and empty arguments still appear as an empty
// dictionary.
Value message(const std::string& uid, Value::Dictionary arguments) {
    return Value::Dictionary{{"kBTAudioMsgId", 3}, {"kBTAudioMsgDeviceUid", uid}, {"kBTAudioMsgArgs", std::move(arguments)}};
}

TEST_F(BTAudioHALClientTest, SendsTheMessageDictionariesOnOneConnection) {
    // The identifier is the upper-case address plus a suffix chosen by the connection type, so one
    // headset has a different identifier for each type.
    EXPECT_EQ(BTAudioHALClient::deviceIdentifier(kAddress, Type::A2DP), "00:1A:7D:DA:71:13-tacl");
    EXPECT_EQ(BTAudioHALClient::deviceIdentifier(kAddress, Type::SCO), "00:1A:7D:DA:71:13-tsco");
    EXPECT_EQ(BTAudioHALClient::deviceIdentifier(kAddress, Type::LEA), "00:1A:7D:DA:71:13-tlea");

    client_->sendOwnership(kAddress, Type::A2DP, true);
    client_->sendHijack(kAddress, Type::SCO, false);
    client_->ping(kAddress, Type::A2DP);
    // Nothing answers on this transport, so the read yields an empty result, yet its request is
    // still sent and appears in the list below.
    EXPECT_TRUE(client_->read({"a", "b"}, kAddress, Type::LEA).empty());
    // Comes after four sends, which have connected by themselves; the connection count stays at 1
    // and no fifth message appears.
    client_->activate();
    const std::vector<Value> expected{
        message("00:1A:7D:DA:71:13-tacl",
                {{"kBTAudioMsgPropertyOwnershipStateChanged",
                  Value::Dictionary{{"kBTAudioMsgPropertyOwnershipState", true},
                                    {"kBTAudioMsgPropertyOwnershipStateAddr", "00:1A:7D:DA:71:13"}}}}),
        message("00:1A:7D:DA:71:13-tsco", {{"kBTAudioMsgPropertyOwnershipHijack", false}}),
        message("00:1A:7D:DA:71:13-tacl", {}),
        message("00:1A:7D:DA:71:13-tlea", {{"kBTAudioMsgArgDeviceProperties", Value::Array{"a", "b"}}}),
    };
    EXPECT_EQ(transport_->sent(), expected);
    EXPECT_EQ(transport_->connectionCount(), 1U);
    EXPECT_EQ(transport_->serviceNames(), std::vector<std::string>{"com.dovez.BTAudioHALPlugin.xpc"});
}

TEST_F(BTAudioHALClientTest, PublishesOnlyAcceptedIdentifiers) {
    client_->activate();
    // Of these eight events three are published. The ids 0 and 17 are the accepted ends while -1
    // and 18 fall outside; an id given as text, a missing id and an event that is no dictionary
    // are dropped too.
    for (const Value& event : std::vector<Value>{
             Value::Dictionary{{"kBTAudioMsgId", 3}},
             Value::Dictionary{{"kBTAudioMsgId", 17}, {"kBTAudioMsgArgs", "not a dictionary"}},
             Value::Dictionary{{"kBTAudioMsgId", 18}},
             Value::Dictionary{{"kBTAudioMsgId", -1}},
             Value::Dictionary{{"kBTAudioMsgId", "3"}},
             Value::Dictionary{{"kBTAudioMsgArgs", Value::Dictionary{{"x", 1}}}},
             Value("not a dictionary"),
             Value::Dictionary{{"kBTAudioMsgId", 0}, {"kBTAudioMsgArgs", Value::Dictionary{{"x", 1}}}},
         }) {
        // True even for the events that are dropped, so the result says nothing about whether the
        // client accepted one.
        EXPECT_TRUE(transport_->deliver(event));
    }
    // Missing arguments, and arguments that are not a dictionary, both become an empty dictionary
    // instead of costing the message. The order is that of delivery.
    const std::vector<BTAudioHALClient::XPCMessage> expected{
        {BTAudioHALMessageID::BTAudioMsgIdPropertyChanged, {}, std::nullopt},
        {BTAudioHALMessageID::BTAudioMsgIdInvalidMax, {}, std::nullopt},
        {BTAudioHALMessageID::BTAudioMsgIdInvalidMin, Value::Dictionary{{"x", 1}}, std::nullopt},
    };
    EXPECT_EQ(received(), expected);
}

TEST_F(BTAudioHALClientTest, AnErrorEventResetsAndTheNextSendReconnects) {
    client_->activate();
    // A second activation finds the connection open and must not create another.
    client_->activate();
    EXPECT_EQ(transport_->connectionCount(), 1U);
    ASSERT_TRUE(transport_->deliver(Value::Dictionary{{"XPCErrorDescription", "Connection interrupted"}}));
    // The reset has run once the queue has drained; only then is the cancelled count meaningful.
    flush();
    EXPECT_EQ(transport_->cancelledCount(), 1U);
    // The error event ends the connection but is not passed on as a message.
    EXPECT_TRUE(received().empty());
    client_->ping(kAddress, Type::A2DP);
    EXPECT_EQ(transport_->connectionCount(), 2U);
    // The ping is the only message on record: neither activate() nor the reconnect sends one of
    // its own.
    EXPECT_EQ(transport_->sent().size(), 1U);
    // Shows that the replacement connection also has its event handler attached, not just its
    // sending side.
    EXPECT_TRUE(transport_->deliver(Value::Dictionary{{"kBTAudioMsgId", 3}}));
    EXPECT_EQ(received().size(), 1U);
}

TEST_F(BTAudioHALClientTest, UnhideWaitsForTheAnswerOrItsFailure) {
    const Value answer =
        Value::Dictionary{{"kBTAudioMsgId", 3}, {"kBTAudioMsgArgs", Value::Dictionary{{"kBTAudioMsgPropertyIsHidden", false}}}};
    // Answered at once, inside the send: the wait still sees it.
    transport_->setResponder([&](const Value&) { transport_->deliver(answer); });
    // Returning at all is the check. If the client began listening only after the send, it would
    // miss this answer and block on a clock that nobody moves.
    client_->unhide(kAddress, Type::A2DP, true);

    // Answered later, after a message without the key.
    transport_->setResponder(nullptr);
    auto waiting = start([&] { client_->unhide(kAddress, Type::SCO, true); });
    // These 50 ms are real time, unlike the client's manual clock. They let the other thread reach
    // its wait and show that it is still blocked.
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    transport_->deliver(Value::Dictionary{{"kBTAudioMsgId", 3}, {"kBTAudioMsgArgs", Value::Dictionary{{"other", 1}}}});
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    transport_->deliver(answer);
    waiting.get();

    // An error first fails it with the error's text.
    transport_->setResponder([&](const Value&) {
        // Carries a valid id as well as the error's text, and the error decides: the waiting call
        // throws.
        transport_->deliver(Value::Dictionary{{"kBTAudioMsgId", 3}, {"XPCErrorDescription", "Plug-in gone"}});
    });
    try {
        client_->unhide(kAddress, Type::A2DP, true);
        // Reached only if unhide returns normally; without it a missing exception would let the
        // test pass.
        ADD_FAILURE() << "no failure";
    } catch (const WexBase::DomainError& error) {
        EXPECT_EQ(error.code(), 4099);
        EXPECT_EQ(error.errorDescription(), "Plug-in gone");
    }
}

TEST_F(BTAudioHALClientTest, UnhideTimesOutOrPausesOnTheClock) {
    auto silent = start([&] { client_->unhide(kAddress, Type::A2DP, true); });
    // Without this the clock could move before the other thread sets its timer, and the time-out
    // would then count from the moved time.
    clock_.waitForPendingTimers(1);
    // The limit is 5 s: at 4999 ms the call still waits, and 1 ms more ends it with the time-out
    // error.
    clock_.advance(4999ms);
    EXPECT_EQ(silent.wait_for(20ms), std::future_status::timeout);
    clock_.advance(1ms);
    EXPECT_THROW(silent.get(), WexFoundation::TimeoutError);

    // With false as the last argument, silence is no failure: after 1 s the call returns normally.
    auto paused = start([&] { client_->unhide(kAddress, Type::A2DP, false); });
    clock_.waitForPendingTimers(1);
    clock_.advance(1s);
    paused.get();

    // Declared before the future, whose destructor waits for its thread, so the source outlives
    // the work that uses its token.
    std::stop_source stop;
    auto cancelled = start([&] { client_->unhide(kAddress, Type::A2DP, false, stop.get_token()); });
    clock_.waitForPendingTimers(1);
    // The clock stays where it is, so only the stop request can end this pause.
    stop.request_stop();
    EXPECT_THROW(cancelled.get(), WexFoundation::CancellationError);
    // One message for each of the three calls: timing out or being cancelled happens after the
    // send and does not take it back.
    EXPECT_EQ(transport_->sent().size(), 3U);
}

// The pause is a bound: the plug-in's answer, or its error, ends it at once,
// with the clock never advanced; another message does not.
TEST_F(BTAudioHALClientTest, ThePauseEndsWhenThePlugInAnswers) {
    const std::vector<Value> endings{
        Value::Dictionary{{"kBTAudioMsgId", 3}, {"kBTAudioMsgArgs", Value::Dictionary{{"kBTAudioMsgPropertyIsHidden", false}}}},
        Value::Dictionary{{"kBTAudioMsgId", 3}, {"XPCErrorDescription", "The sound server has no card for 00:1A:7D:DA:71:13"}},
    };
    for (const Value& ending : endings) {
        auto paused = start([&] { client_->unhide(kAddress, Type::SCO, false); });
        // A pending timer means that the pause has begun, so the events below meet a waiting call.
        clock_.waitForPendingTimers(1);
        transport_->deliver(Value::Dictionary{{"kBTAudioMsgId", 3}, {"kBTAudioMsgArgs", Value::Dictionary{{"other", 1}}}});
        EXPECT_EQ(paused.wait_for(50ms), std::future_status::timeout);
        transport_->deliver(ending);
        // The error ends the pause without an exception, whereas the waiting form of the call
        // throws it.
        EXPECT_NO_THROW(paused.get());
    }
}

} // namespace
} // namespace WexAudio
