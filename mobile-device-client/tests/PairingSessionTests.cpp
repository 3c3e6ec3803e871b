// The pairing session against a scripted service client on a manual clock:
// the asking passes, completion with Wi-Fi enabling and companions, the
// errors that end a run and those that do not, and cancellation.

#include "mobile-device-client/Pairing/MobileDevicePairingSession.hpp"

#include "ReplyTestSupport.hpp"
#include "ScriptedServiceClient.hpp"
#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "platform/defaults/Defaults.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <map>

namespace WexIMDClient {
namespace {

using namespace Testing;
using namespace std::chrono_literals;
using SessionEvent = MobileDevicePairingSession::Event;
using platform::dispatch::ManualClock;

// The phone that the session tests pair. makeSession puts it in the device, and the argument
// checks expect it first in the "info", "wifi", "buddy" and "companions" calls.
constexpr const char* kSessionPhoneUDID = "00008030-001A2B3C4D5E6F70";
// Plays two parts: it is the identifier this computer reports through the systemBUID callback, and
// the WirelessBuddyID already present in info_. Because the two agree, a default run finds nothing
// to set up over Wi-Fi; a test has to change info_ to make the run send "wifi" or "buddy".
constexpr const char* kSessionLocalBuddy = "11111111-2222-3333-4444-555555555555";

// Runs of one session on a manual clock, with its own buddy-identifier suite
// and a registry call that records what it was asked.
class PairingSessionTest : public ::testing::Test {
protected:
    // wireless_ is handed raw pointers to suite_ and clock_, so the suite has to be opened first
    // and both must outlive it. The member order below sees to that, since members are destroyed
    // in reverse order of declaration.
    void SetUp() override {
        suite_ = platform::defaults::Defaults::open("com.dovez.iTunes", folder_.path());
        wireless_ = std::make_shared<IMDWirelessConnection>(IMDWirelessConnectionOptions{
            .defaults = suite_.get(), .systemBUID = [] { return std::optional<std::string>(kSessionLocalBuddy); },
            .clock = &clock_});
        // The answers belong to this one client object. A test that replaces client_ has to set
        // respond again before it makes its next session.
        client_->respond = [this](const ScriptedCall& call) { return reply(call); };
    }

    // Takes whatever client_ points to at the moment of the call, so a test that wants fresh call
    // counts swaps client_ first and calls this afterwards. The device starts as
    // waitingForResponse, which is why deviceWasAlreadyPaired() is expected to be false.
    std::shared_ptr<MobileDevicePairingSession> makeSession(MobileDeviceConnectionType type = MobileDeviceConnectionType::USB) {
        UnpairedMobileDevice device{.id = kSessionPhoneUDID,
                                    .connectionType = type,
                                    .name = "Test iPhone",
                                    .deviceClass = WexFoundation::MobileDeviceClass("iPhone"),
                                    .pairingState = MobileDevicePairingState::waitingForResponse};
        // The unignore callback notes each identifier and address it is given, and answers true
        // only for ignoredID_. That answer is what leads to the "previously marked as ignored" log
        // line in WaitingTwiceThenPaired.
        return MobileDevicePairingSession::make(
            std::move(device), client_,
            {.clock = &clock_, .wireless = wireless_, .unignoreDevice = [this](const std::string& id, const auto& address) {
                 const std::lock_guard lock(unignoredMutex_);
                 unignored_.emplace_back(id, address);
                 return id == ignoredID_;
             }});
    }

    // The scripted answers: pairing states (or device-gone replies) in
    // turn, the last one repeating; the device information; companions.
    Reply reply(const ScriptedCall& call) {
        // Replies are taken from pairReplies_ under a lock, because the list is changed while it
        // is read. Tests fill the list before they call pair().
        const std::lock_guard lock(scriptMutex_);
        if (call.kind == "pair") {
            // The front reply is copied before it is erased, and the last one is left in place.
            // With states 1, 1, 4 the first three requests get 1, 1 and 4, and a fourth would get
            // 4 again. The list must therefore never be empty, or front() would be undefined.
            auto next = pairReplies_.front();
            if (pairReplies_.size() > 1) pairReplies_.erase(pairReplies_.begin());
            return next;
        }
        if (call.kind == "info") return okReply(info_);
        if (call.kind == "companions") {
            // The companion's identifier is the third argument, after the phone's UDID and "1".
            // at() throws if a call comes with fewer.
            const auto& identifier = call.arguments.at(2);
            const auto found = companionReplies_.find(identifier);
            // A companion without a scripted reply gets a successful answer with no devices in it,
            // not an error.
            return found == companionReplies_.end() ? okReply({{"Devices", WexBase::Value::Array{}}}) : found->second;
        }
        // Only the Wi-Fi switch can be made to fail. Any other kind of call, "buddy" among them,
        // falls through to the empty success below.
        if (call.kind == "wifi" && wifiFails_) return errorReply(WexIMD::kWexIMDErrorDomain + ".Lockdown", -5);
        return okReply({});
    }

    // Every event until the stream ends (bounded).
    std::vector<SessionEvent> collect(WexFoundation::AsyncStream<SessionEvent>& events) {
        // nextWithin gives an empty result both when the stream ends and when the wait runs out,
        // so timedOut is what tells the two apart. The check is an EXPECT because GoogleTest's
        // ASSERT macros return without a value and cannot be used in a function that returns one.
        std::vector<SessionEvent> all;
        bool timedOut = false;
        while (auto event = nextWithin(events, &timedOut)) all.push_back(std::move(*event));
        EXPECT_FALSE(timedOut) << "the stream did not finish";
        return all;
    }
    // Reduces events to their case names, so that a test can compare a whole run in order with one
    // expectation.
    static std::vector<std::string> names(const std::vector<SessionEvent>& events) {
        std::vector<std::string> all;
        for (const auto& event : events) all.emplace_back(event.caseName());
        return all;
    }
    // One entry of a companion reply's "Devices" list. Leaving out "Battery" is what keeps a run
    // asking for the same companion again, as CompanionWithoutBatteryBecomesAWarning relies on.
    static ReplyDictionary companionItem(const std::string& udid, bool withBattery) {
        ReplyDictionary item{{"UDID", udid},          {"DeviceName", "Test Watch"},    {"DeviceClass", "Watch"},
                             {"ProductType", "Watch6,1"}, {"HardwareModel", "N157bAP"}, {"SerialNumber", "W00"},
                             {"BluetoothAddress", "a0:b1:c2:d3:e4:02"}, {"PairingState", 4}};
        if (withBattery) {
            item["Battery"] = WexBase::Value(ReplyDictionary{{"BatteryCurrentCapacity", 50}});
        }
        return item;
    }

    CapturedMobileDeviceLog log_;
    // Declared before wireless_ and client_, which both keep its address. Moving it below them
    // would let the clock be destroyed first, and would pass client_'s initializer the address of
    // a member not yet constructed.
    ManualClock clock_;
    WexTesting::TemporaryFolder folder_;
    std::shared_ptr<platform::defaults::Defaults> suite_;
    std::shared_ptr<IMDWirelessConnection> wireless_;
    std::shared_ptr<ScriptedServiceClient> client_ = std::make_shared<ScriptedServiceClient>(&clock_);
    std::mutex scriptMutex_;
    // Paired at the first request, unless a test scripts something else.
    std::vector<Reply> pairReplies_{pairingStateReply(4)};
    // The usual phone information, changed so that the device already names this computer. Tests
    // then alter single keys, such as EnableWifiConnections, to bring in one extra step at a time.
    ReplyDictionary info_ = [] {
        auto info = pairedPhoneInfo();
        info["WirelessBuddyID"] = kSessionLocalBuddy;
        return info;
    }();
    std::map<std::string, Reply> companionReplies_;
    bool wifiFails_ = false;
    // Guards unignored_, which the session's callback fills and a test reads.
    std::mutex unignoredMutex_;
    std::vector<std::pair<std::string, std::optional<WexFoundation::Data>>> unignored_;
    std::string ignoredID_;
};

// States 1, 1, 4: two waiting events 0.7 seconds apart, then `paired` with
// the device read once over USB, asking for its companions.
TEST_F(PairingSessionTest, WaitingTwiceThenPaired) {
    pairReplies_ = {pairingStateReply(1), pairingStateReply(1), pairingStateReply(4)};
    ignoredID_ = kSessionPhoneUDID;
    auto session = makeSession();
    std::vector<bool> heard;
    // Subscribed before pair() so that the change cannot be missed. The later expectation of
    // exactly one `true` also shows that the sink is not called with the starting value, false.
    const auto token = session->finishedPairingSuccessfullyChanges().sink([&](const bool& value) { heard.push_back(value); });
    EXPECT_FALSE(session->deviceWasAlreadyPaired());

    // Nothing in this test advances the clock itself, so the pauses between requests pass only
    // through the pump. It has to exist before collect() starts to wait.
    ClockPump pump(clock_);
    auto events = session->pair();
    const auto all = collect(events);
    EXPECT_EQ(names(all), (std::vector<std::string>{"waitingForDialogResponse", "waitingForDialogResponse", "paired"}));

    const auto pairs = client_->calls("pair");
    ASSERT_EQ(pairs.size(), 3u);
    // The times come from the manual clock, so the gaps can be compared exactly, with no tolerance
    // for a slow machine.
    EXPECT_EQ(pairs[1].at - pairs[0].at, 700ms);
    EXPECT_EQ(pairs[2].at - pairs[1].at, 700ms);
    // Three pairing requests but a single read of the device: the information is fetched after
    // state 4, not on each pass.
    const auto infos = client_->calls("info");
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].arguments, (std::vector<std::string>{kSessionPhoneUDID, "companions", "1"}));
    EXPECT_EQ(client_->count("wifi"), 0u) << "the device already names this computer";

    const auto* paired = all.back().get<SessionEvent::Paired>();
    ASSERT_NE(paired, nullptr);
    EXPECT_EQ(paired->device.id, kSessionPhoneUDID);
    EXPECT_EQ(paired->device.pairingState, MobileDevicePairingState::paired);
    EXPECT_TRUE(paired->companions.empty());
    EXPECT_TRUE(paired->warnings.empty());
    EXPECT_TRUE(session->finishedPairingSuccessfully());
    EXPECT_EQ(heard, std::vector<bool>{true});
    EXPECT_TRUE(log_.contains("Device was previously marked as ignored"));
    EXPECT_FALSE(log_.contains("001A2B3C4D5E6F70-")) << "no full UDID";
}

// Replies that end a run with `failure`: unknown states (no error line),
// another domain's error after four attempts, a reply without a state.
TEST_F(PairingSessionTest, UnexpectedRepliesEndTheRunWithFailure) {
    // The attempts column separates two kinds of failure. States 0, 5 and 6 arrive in a
    // well-formed reply, so one request settles the matter. An error reply, or a reply without
    // "PairingState", counts as a failed request and is tried four times before the run gives up.
    const struct {
        Reply reply;
        std::size_t attempts;
        std::string text;
    } cases[] = {
        {pairingStateReply(0), 1, "Unexpected pairing state 0. Please send a feedback report with diagnostics."},
        {pairingStateReply(5), 1, "Unexpected pairing state 5. Please send a feedback report with diagnostics."},
        {pairingStateReply(6), 1, "Unexpected pairing state 6. Please send a feedback report with diagnostics."},
        {errorReply(WexIMD::kWexIMDErrorDomain + ".Lockdown", -5, "Invalid host ID"), 4, "Invalid host ID"},
        {okReply({}), 4, "Missing value for key \"PairingState\"."},
    };
    ClockPump pump(clock_);
    for (const auto& row : cases) {
        // A new client for each row makes count("pair") start from zero; with a shared one the
        // second row would count 2 instead of 1. It has to be in place before makeSession() picks
        // it up.
        client_ = std::make_shared<ScriptedServiceClient>(&clock_);
        client_->respond = [&](const ScriptedCall&) { return row.reply; };
        auto session = makeSession();
        auto events = session->pair();
        const auto all = collect(events);
        // A single event even where four attempts were made: the retries themselves are not
        // reported to the consumer.
        ASSERT_EQ(names(all), std::vector<std::string>{"failure"}) << row.text;
        EXPECT_EQ(LodoFoundation::describe(all[0].get<SessionEvent::Failure>()->error), row.text);
        EXPECT_EQ(client_->count("pair"), row.attempts) << row.text;
        EXPECT_FALSE(session->finishedPairingSuccessfully());
    }
}

// An unreachable device (device-domain errors, after the request's retries)
// gives `disconnected` and the run asks again; right after a refusal it
// gives nothing and the run waits.
TEST_F(PairingSessionTest, DeviceErrorsAreDisconnectionsExceptAfterARefusal) {
    // Each group of four device-gone replies uses up the attempts of one request. State 2 gives
    // "denied", and the first group passes without an event because it follows that refusal. State
    // 3 gives "locked", the second group then gives "disconnected", and state 4 ends the run with
    // "paired".
    std::vector<Reply> script{pairingStateReply(2)};
    for (int i = 0; i < 4; ++i) script.push_back(deviceGoneReply()); // expected: after the refusal
    script.push_back(pairingStateReply(3));
    for (int i = 0; i < 4; ++i) script.push_back(deviceGoneReply()); // unexpected: after "locked"
    script.push_back(pairingStateReply(4));
    pairReplies_ = script;

    ClockPump pump(clock_);
    auto session = makeSession();
    auto events = session->pair();
    EXPECT_EQ(names(collect(events)), (std::vector<std::string>{"denied", "locked", "disconnected", "paired"}));
    // 1 + 4 + 1 + 4 + 1: the whole script is used once, so neither group of errors was cut short
    // or tried a fifth time.
    EXPECT_EQ(client_->count("pair"), 11u);
    EXPECT_TRUE(log_.contains("Received an expected device disconnection event, just waiting"));
    EXPECT_TRUE(log_.contains("Unexpected device disconnection event, notifying client"));
}

// A USB device whose Wi-Fi is off is told to accept this computer; when the
// switch cannot be set after four attempts, `paired` carries the warning and
// no buddy identifier is written. A Wi-Fi device is never asked, though the
// identifier is created.
TEST_F(PairingSessionTest, WiFiEnablingAndItsWarning) {
    // The buddy identifier in info_ still matches, so the switch being off is the only reason to
    // act, which the log line below names as notEnabled.
    info_["EnableWifiConnections"] = false;
    ClockPump pump(clock_);
    auto session = makeSession();
    auto events = session->pair();
    EXPECT_EQ(names(collect(events)), (std::vector<std::string>{"enablingWiFiConnection", "paired"}));
    // An ASSERT, because the next line indexes the first call and must not run on an empty list.
    ASSERT_EQ(client_->count("buddy"), 1u);
    EXPECT_EQ(client_->calls("buddy")[0].arguments, (std::vector<std::string>{kSessionPhoneUDID, kSessionLocalBuddy}));
    EXPECT_EQ(client_->calls("wifi")[0].arguments, (std::vector<std::string>{kSessionPhoneUDID, "1"}));
    EXPECT_TRUE(log_.contains("(reason: notEnabled)"));

    // Second part: the same device, but the switch now fails. The new client drops the calls
    // counted above, so the 4 and 0 expected below belong to this run alone.
    wifiFails_ = true;
    client_ = std::make_shared<ScriptedServiceClient>(&clock_);
    client_->respond = [this](const ScriptedCall& call) { return reply(call); };
    session = makeSession();
    auto failing = session->pair();
    const auto all = collect(failing);
    ASSERT_EQ(names(all), (std::vector<std::string>{"enablingWiFiConnection", "paired"}));
    const auto& warnings = all.back().get<SessionEvent::Paired>()->warnings;
    ASSERT_EQ(warnings.size(), 1u);
    // Equality looks at the kind of warning and not at the error inside it: this one carries an
    // error, as its description shows, and still equals one built from nullptr.
    EXPECT_EQ(warnings[0], MobileDevicePairingSessionWarning::failedToEnableWiFiConnection(nullptr));
    EXPECT_EQ(warnings[0].description(), "Failed to enable WiFi connection: failed");
    EXPECT_EQ(client_->count("wifi"), 4u);
    // The switch is set before the identifier is written, so a switch that fails leaves the
    // device's identifier untouched.
    EXPECT_EQ(client_->count("buddy"), 0u);

    // The earlier runs may have stored the identifier. Removing it makes the last expectation of
    // this test prove that the network run stored it anew. The device still reports its Wi-Fi
    // switch as off, so only the connection type keeps "wifi" from being sent.
    suite_->removeValue("WirelessBuddyID");
    client_ = std::make_shared<ScriptedServiceClient>(&clock_);
    client_->respond = [this](const ScriptedCall& call) { return reply(call); };
    session = makeSession(MobileDeviceConnectionType::network);
    auto overWiFi = session->pair();
    EXPECT_EQ(names(collect(overWiFi)), std::vector<std::string>{"paired"});
    EXPECT_EQ(client_->count("wifi"), 0u);
    EXPECT_EQ(suite_->stringForKey("WirelessBuddyID"), kSessionLocalBuddy);
}

// An iPhone with two Watches: the first is read, the second never shows a
// battery within its 31 attempts and becomes a warning.
TEST_F(PairingSessionTest, CompanionWithoutBatteryBecomesAWarning) {
    // Both companions are announced by the phone's information; the scripted replies below then
    // decide how each one ends.
    info_["CompanionDeviceIdentifiers"] = WexBase::Value::Array{"WATCH-0000000000000001", "WATCH-0000000000000002"};
    companionReplies_["WATCH-0000000000000001"] =
        okReply({{"Devices", WexBase::Value::Array{companionItem("WATCH-0000000000000001", true)}}});
    companionReplies_["WATCH-0000000000000002"] =
        okReply({{"Devices", WexBase::Value::Array{companionItem("WATCH-0000000000000002", false)}}});

    ClockPump pump(clock_);
    auto session = makeSession();
    auto events = session->pair();
    const auto all = collect(events);
    // One "pairingCompanion" event covers both Watches, and the failure of the second neither ends
    // the run nor adds an event.
    ASSERT_EQ(names(all), (std::vector<std::string>{"pairingCompanion", "paired"}));
    const auto* paired = all.back().get<SessionEvent::Paired>();
    ASSERT_EQ(paired->companions.size(), 1u);
    EXPECT_EQ(paired->companions[0].id, "WATCH-0000000000000001");
    ASSERT_EQ(paired->warnings.size(), 1u);
    EXPECT_EQ(paired->warnings[0].description(), "Failed to pair companion: Companion not paired yet.");
    // One request for the first Watch, whose battery is there at once, and 31 for the second.
    EXPECT_EQ(client_->count("companions"), 32u);
    EXPECT_EQ(client_->calls("companions")[0].arguments,
              (std::vector<std::string>{kSessionPhoneUDID, "1", "WATCH-0000000000000001"}));

    const std::lock_guard lock(unignoredMutex_);
    // Looked up by identifier and not by position, since the callback is also used for the phone
    // itself.
    const auto companionCall = std::find_if(unignored_.begin(), unignored_.end(),
                                            [](const auto& call) { return call.first == "WATCH-0000000000000001"; });
    ASSERT_NE(companionCall, unignored_.end());
    // The reply gave the address as the text "a0:b1:c2:d3:e4:02"; the callback receives it as six
    // raw bytes.
    EXPECT_EQ(companionCall->second, (WexFoundation::Data{0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0x02}));
}

// Dropping the stream cancels the run wherever it waits: it logs
// "Cancelled", sends nothing more and leaves no timer behind. The pause after
// an expected disconnection is one of them (a run once stopped there without
// finishing its stream).
TEST_F(PairingSessionTest, DroppingTheStreamCancelsTheRunAtEachWait) {
    // eventsBefore is what the consumer reads before it lets go, and requestsBefore is how many
    // "pair" calls bring the run to the wait being tested. In the last row the refusal gives one
    // event and one request, and the four failed attempts bring the requests to 5.
    const struct {
        const char* name;
        std::vector<Reply> script;
        std::size_t eventsBefore;
        std::size_t requestsBefore;
    } cases[] = {
        {"pause after waiting", {pairingStateReply(1)}, 1, 1},
        {"pairing retry delay", {deviceGoneReply()}, 0, 1},
        {"pause after an expected disconnection",
         {pairingStateReply(2), deviceGoneReply(), deviceGoneReply(), deviceGoneReply(), deviceGoneReply()}, 1, 5},
    };
    // Counts over all rows, because log_ is shared by them: the rows wait for one, two and three
    // "Cancelled" lines.
    std::size_t cancellations = 0;
    for (const auto& row : cases) {
        client_ = std::make_shared<ScriptedServiceClient>(&clock_);
        pairReplies_ = row.script;
        client_->respond = [this](const ScriptedCall& call) { return reply(call); };
        auto session = makeSession();
        {
            // The stream lives in this inner block while the session stays outside it, so the
            // cancellation comes from dropping the stream and not from losing the session.
            auto events = session->pair();
            for (std::size_t index = 0; index < row.eventsBefore; ++index) ASSERT_TRUE(nextWithin(events)) << row.name;
            // The retry row has no event to wait for, so the first request is awaited directly.
            ASSERT_TRUE(client_->waitForCalls("pair", 1)) << row.name;
            // Step through retry delays until the run waits where the case says.
            // Each wait of these scripts is followed by one request.
            for (auto made = client_->count("pair"); made < row.requestsBefore; made = client_->count("pair")) {
                // The timer has to be registered before the clock moves. Advancing too early would
                // leave the run waiting for a time not yet reached, and the next request would not
                // come. The last row goes through this loop four times, from 1 request to 5.
                clock_.waitForPendingTimers(1);
                clock_.advance(1s);
                ASSERT_TRUE(client_->waitForCalls("pair", made + 1)) << row.name;
            }
            // Makes sure the run has reached its wait before the stream goes; otherwise the drop
            // could land between two steps and test something else.
            clock_.waitForPendingTimers(1);
        } // the stream is dropped here
        // Cancellation is seen through the log, so the timer and request counts below are read
        // only once the line has appeared.
        ASSERT_TRUE(log_.waitForCount("Cancelled", ++cancellations)) << row.name;
        EXPECT_EQ(clock_.pendingTimerCount(), 0u) << row.name;
        EXPECT_EQ(client_->count("pair"), row.requestsBefore) << row.name;
        EXPECT_FALSE(session->finishedPairingSuccessfully());
    }
}

// A session that is gone (or never owned) when its run begins still ends
// the stream, so no consumer waits for ever.
TEST_F(PairingSessionTest, ARunWithoutItsSessionFinishesAtOnce) {
    // Built directly and not through make(), so no shared_ptr owns it and the run cannot get hold
    // of its session.
    MobileDevicePairingSession unowned(
        UnpairedMobileDevice{.id = kSessionPhoneUDID, .deviceClass = WexFoundation::MobileDeviceClass("iPhone")}, client_,
                                       {.clock = &clock_,
                                        .wireless = wireless_,
                                        .unignoreDevice = [](const std::string&, const auto&) { return false; }});
    auto events = unowned.pair();
    // Starts as true so that the check below passes only if nextWithin itself reports that the
    // stream ended in time.
    bool timedOut = true;
    EXPECT_FALSE(nextWithin(events, &timedOut));
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(client_->count("pair"), 0u);
}

TEST(PairingSessionEvents, EqualAndHashedByTheirCaseOnly) {
    using Warning = MobileDevicePairingSessionWarning;
    // The two failures hold different errors, and the two paired events below hold different
    // devices. Only the case is compared, so each pair is equal.
    const SessionEvent one{SessionEvent::Failure{std::make_exception_ptr(std::runtime_error("a"))}};
    const SessionEvent two{SessionEvent::Failure{std::make_exception_ptr(std::runtime_error("b"))}};
    const WexFoundation::MobileDeviceClass phone("iPhone");
    const SessionEvent paired{SessionEvent::Paired{MobileDevice{.id = "A", .deviceClass = phone}, {}, {}}};
    const SessionEvent otherPaired{SessionEvent::Paired{MobileDevice{.id = "B", .deviceClass = phone}, {}, {}}};
    EXPECT_EQ(one, two);
    EXPECT_EQ(paired, otherPaired);
    EXPECT_NE(paired, one);
    EXPECT_EQ(std::hash<SessionEvent>()(one), std::hash<SessionEvent>()(two));
    // Fixes the hash of Denied to that of the number 1, so moving the event's cases about would
    // show here.
    EXPECT_EQ(std::hash<SessionEvent>()(SessionEvent{SessionEvent::Denied{}}), std::hash<std::size_t>()(1));
    // Both are built from nullptr, so the kind of warning is the only difference left.
    EXPECT_NE(Warning::failedToEnableWiFiConnection(nullptr), Warning::failedToPairCompanion(nullptr));
    EXPECT_EQ(CompanionPairingError::notFound().errorDescription(), "Companion not found after successful fetch.");
    // A wrapped error speaks for itself: the text is that of the cancellation, with nothing added.
    EXPECT_EQ(CompanionPairingError::other(std::make_exception_ptr(WexFoundation::CancellationError())).errorDescription(),
              "The operation was cancelled.");
}

} // namespace
} // namespace WexIMDClient
