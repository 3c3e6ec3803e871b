/*
 * Checks pairing through the classic backend, with a fake BlueZ that plays a scripted list of
 * agent requests for a device. The test starts a pairing, the fake calls the pairing's agent, and
 * the agent passes questions on to a recording delegate, whose answers the test sends back through
 * the pairing object. Three records are then compared: the delegate's lines, the fake's pairing
 * log and the list of registered agents. A script must be set before the pairing starts. Timeouts
 * run on a manual clock.
 */
#include "testing/bluez/BluezFake.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/classic/BluezClassicPairingBackend.hpp"

#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace bt = platform::bluetooth;
using bt::classic::BluezClassicPairingBackend;
using bt::classic::DevicePairing;
using bt::classic::DevicePairingDelegate;
using bt::classic::PairingStartError;
using bt::classic::PairingStatus;
using platform::dispatch::ManualClock;
using WexTesting::BluezFake;
using WexTesting::Inbox;
using namespace std::chrono_literals;

namespace {

// Used to find the agent in the fake's list and to call it directly from another connection.
constexpr const char* kAgentPath = "/org/wexlo/bluetooth/agent";

// Every delegate call as a line: "confirm 123456", "show 001234", "finished 0" ...
class RecordingPairingDelegate final : public DevicePairingDelegate {
public:
    Inbox<std::string> events;

    void devicePairingStarted() override { events.push("started"); }
    void devicePairingConnecting() override { events.push("connecting"); }
    void devicePairingPINCodeRequest() override { events.push("pin"); }
    // The value is written as a plain number without padding, unlike a passkey to show, which
    // arrives as finished text.
    void devicePairingUserConfirmationRequest(std::uint32_t value) override { events.push("confirm " + std::to_string(value)); }
    void devicePairingUserPasskeyNotification(const std::string& passkey) override { events.push("show " + passkey); }
    void deviceSimplePairingComplete(PairingStatus status) override { events.push("ssp " + std::to_string(rawValue(status))); }
    void devicePairingFinished(PairingStatus status) override { events.push("finished " + std::to_string(rawValue(status))); }

    // Waits for a line that starts with `prefix`.
    bool waitFor(const std::string& prefix) {
        // The snapshot is checked again because the wait may end without the line; false then
        // tells the caller so.
        const auto seen = events.waitUntil([&](const auto& lines) { return has(lines, prefix); });
        return has(seen, prefix);
    }
    std::vector<std::string> untilFinished() {
        // The result is not checked here: if the pairing never finishes, the lines so far are
        // returned and the caller's comparison shows what was missing.
        waitFor("finished");
        return events.values();
    }

private:
    static bool has(const std::vector<std::string>& lines, const std::string& prefix) {
        // rfind limited to position 0 is a starts-with test: "confirm" matches "confirm 4095" but
        // not a line that has the word further in.
        return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.rfind(prefix, 0) == 0; });
    }
};

// None when the request was sent, else the code start() threw.
std::optional<PairingStartError::Code> startCode(DevicePairing& pairing) {
    try {
        pairing.start();
        return std::nullopt;
    } catch (const PairingStartError& error) {
        return error.code();
    }
}

// The clock is declared before the backend, which keeps a pointer to it. One device is shared by
// the test's pairings, and its path, not its address, is what the backend takes.
class ClassicPairingTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.addAdapter();
        device = fake.addDevice("10:00:00:00:00:01", "Desk Keyboard");
    }

    // A started pairing of the device, its fake running `steps`.
    std::shared_ptr<DevicePairing> begin(const std::vector<std::string>& steps,
                                         const std::shared_ptr<RecordingPairingDelegate>& delegate) {
        fake.scriptPairing(device, steps);
        auto pairing = backend.pairWithDevice(device);
        // Without a pairing object there is nothing to start; callers assert on the result so that
        // a null one ends the test.
        if (!pairing) return nullptr;
        pairing->setDelegate(delegate);
        EXPECT_EQ(startCode(*pairing), std::nullopt);
        return pairing;
    }

    bool agentRegistered() {
        const auto agents = fake.registeredAgents();
        return std::any_of(agents.begin(), agents.end(), [](const std::string& agent) {
            // An entry holds the owner, the path and the capability, separated by spaces. The
            // leading space makes the path match from its start, and the ending requires that the
            // agent can both show and type.
            return agent.find(std::string(" ") + kAgentPath + " KeyboardDisplay") != std::string::npos;
        });
    }

    BluezFake fake;
    ManualClock clock;
    BluezClassicPairingBackend backend{{.clock = &clock}};
    std::string device;
};

// Numeric comparison: the value reaches the delegate, the user's answer decides,
// and the agent stands only while the pairing runs, never as the default agent.
TEST_F(ClassicPairingTest, TheUserDecidesANumericComparison) {
    struct Case {
        bool accept;
        std::vector<std::string> fakeLog;
        PairingStatus status;
    };
    for (const auto& c : {Case{true, {"RequestConfirmation ok", "Pair ok"}, PairingStatus::success},
                          Case{false,
                               {"RequestConfirmation org.bluez.Error.Rejected", "Pair org.bluez.Error.AuthenticationRejected"},
                               PairingStatus::authenticationRejected}}) {
        SCOPED_TRACE(c.accept);
        // A new record for each case, as the full list of lines is compared.
        auto delegate = std::make_shared<RecordingPairingDelegate>();
        auto pairing = begin({"confirm 4095"}, delegate);
        ASSERT_TRUE(pairing);
        ASSERT_TRUE(delegate->waitFor("confirm"));
        // Checked while the question is open, which is when the agent must be registered.
        EXPECT_TRUE(agentRegistered());
        pairing->replyUserConfirmation(c.accept);
        // The same status is expected twice, for the simple pairing step and for the whole:
        // accepting gives "ssp 0" and "finished 0", refusing "ssp 7" and "finished 7".
        const auto status = std::to_string(rawValue(c.status));
        EXPECT_EQ(delegate->untilFinished(), (std::vector<std::string>{"started", "connecting", "confirm 4095",
                                                                       "ssp " + status, "finished " + status}));
        const auto log = fake.pairLog(device);
        // Only the last two lines are compared, so anything logged earlier for the same device
        // does not matter.
        EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), c.fakeLog);
        EXPECT_TRUE(BluezFake::eventually([&] { return fake.registeredAgents().empty(); })) << "unregistered after the pairing";
    }
    // Checked after both cases, so it covers an accepted and a refused pairing.
    EXPECT_TRUE(fake.calls("/org/bluez", "RequestDefaultAgent").empty());
}

// PIN and passkey entry: the PIN the session makes goes to BlueZ, a passkey
// to type reaches the delegate once per value with its leading zeros, and no
// log line carries any of them, nor a compared value.
TEST_F(ClassicPairingTest, PinsAndPasskeysReachTheirPlaceAndNoLog) {
    // Created before the pairing so that its log lines are captured from the start.
    WexTesting::LogLines logged;
    auto delegate = std::make_shared<RecordingPairingDelegate>();
    // The second number of a passkey step changes while the value stays: 1234 comes three times,
    // with 0, 1 and 2, and must be shown once as 001234. The new value 987654 is shown again.
    auto pairing = begin({"pin", "passkey 1234 0", "passkey 1234 1", "passkey 1234 2", "passkey 987654 0",
                          "displaypin 5678", "confirm 246810"},
                         delegate);
    ASSERT_TRUE(pairing);
    ASSERT_TRUE(delegate->waitFor("pin"));
    pairing->replyPINCode("0427");
    ASSERT_TRUE(delegate->waitFor("confirm"));
    pairing->replyUserConfirmation(true);
    // A displayed PIN arrives by the same callback as a passkey but keeps its own length: 5678 is
    // not padded to six digits.
    EXPECT_EQ(delegate->untilFinished(),
              (std::vector<std::string>{"started", "connecting", "pin", "show 001234", "show 987654", "show 5678",
                                        "confirm 246810", "ssp 0", "finished 0"}));
    const auto log = fake.pairLog(device);
    ASSERT_FALSE(log.empty());
    // The leading zero of 0427 must survive, so the PIN has to stay text all the way.
    EXPECT_EQ(log.front(), "RequestPinCode ok 0427");
    EXPECT_EQ(log.back(), "Pair ok");
    // Without any captured line the checks below would pass without proving anything.
    ASSERT_FALSE(logged.lines().empty());
    // Looking for 1234 also catches the padded form 001234.
    for (const auto* secret : {"0427", "1234", "987654", "5678", "246810"}) EXPECT_FALSE(logged.contains(secret)) << secret;
}

TEST_F(ClassicPairingTest, PairErrorsBecomeStatuses) {
    // Each BlueZ error name has its own status; a name that is not known, like the last one,
    // becomes failed.
    const std::pair<const char*, PairingStatus> cases[] = {
        {"org.bluez.Error.AuthenticationFailed", PairingStatus::authenticationFailed},
        {"org.bluez.Error.AuthenticationCanceled", PairingStatus::authenticationCanceled},
        {"org.bluez.Error.AuthenticationRejected", PairingStatus::authenticationRejected},
        {"org.bluez.Error.AuthenticationTimeout", PairingStatus::authenticationTimeout},
        {"org.bluez.Error.ConnectionAttemptFailed", PairingStatus::connectionAttemptFailed},
        {"org.bluez.Error.AlreadyExists", PairingStatus::alreadyExists},
        {"org.bluez.Error.InProgress", PairingStatus::inProgress},
        {"org.bluez.Error.NotReady", PairingStatus::notReady},
        {"org.bluez.Error.Failed", PairingStatus::failed},
        {"org.example.Error.Unheard", PairingStatus::failed},
    };
    for (const auto& [name, status] : cases) {
        SCOPED_TRACE(name);
        auto delegate = std::make_shared<RecordingPairingDelegate>();
        // The script makes Pair itself fail with this name, with no question to the user first.
        auto pairing = begin({std::string("fail ") + name}, delegate);
        ASSERT_TRUE(pairing);
        EXPECT_EQ(delegate->untilFinished().back(), "finished " + std::to_string(rawValue(status)));
    }
}

// stop() and the end of the pairing object both cancel the pairing and
// refuse the request BlueZ is waiting on.
TEST_F(ClassicPairingTest, StopOrDestructionCancelsAndRefusesTheRequest) {
    // The same device is paired again in the second round, so the first must have cleaned up after
    // itself.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy);
        auto delegate = std::make_shared<RecordingPairingDelegate>();
        auto pairing = begin({"confirm 111111"}, delegate);
        ASSERT_TRUE(pairing);
        // The request has to be open before the pairing ends, otherwise there would be nothing to
        // refuse.
        ASSERT_TRUE(delegate->waitFor("confirm"));
        if (destroy) pairing.reset();
        else pairing->stop();
        // The two lines are looked for anywhere in the log, since the cancel call and the refusal
        // of the request may be recorded in either order.
        EXPECT_TRUE(BluezFake::eventually([&] {
            const auto log = fake.pairLog(device);
            return std::find(log.begin(), log.end(), "CancelPairing") != log.end() &&
                   std::find(log.begin(), log.end(), "RequestConfirmation org.bluez.Error.Canceled") != log.end();
        })) << testing::PrintToString(fake.pairLog(device));
        // Only stop() is checked for a final event, here authenticationCanceled; after destruction
        // none is expected by this test.
        if (!destroy) EXPECT_EQ(delegate->untilFinished().back(), "finished 6");
        EXPECT_TRUE(BluezFake::eventually([&] { return fake.registeredAgents().empty(); }));
    }
}

// BlueZ withdraws a request with Cancel: the wait ends there, and a late
// answer of the user is not sent.
TEST_F(ClassicPairingTest, CancelFromBlueZEndsTheWait) {
    auto delegate = std::make_shared<RecordingPairingDelegate>();
    // After withdrawing the question the fake keeps Pair open, so the pairing is still running
    // when the late answer comes.
    auto pairing = begin({"withdraw 555555", "wait"}, delegate);
    ASSERT_TRUE(pairing);
    ASSERT_TRUE(delegate->waitFor("confirm 555555"));
    // The log must be exactly these two lines before the late answer is given, so the answer is
    // certain to come after the withdrawal.
    const std::vector<std::string> withdrawn{"Cancel ok", "RequestConfirmation org.bluez.Error.Canceled"};
    ASSERT_TRUE(BluezFake::eventually([&] { return fake.pairLog(device) == withdrawn; }))
        << testing::PrintToString(fake.pairLog(device));
    pairing->replyUserConfirmation(true);
    pairing->stop();
    // The withdrawal ends the question, not the pairing; stop() is what finishes it, with status
    // 6.
    EXPECT_EQ(delegate->untilFinished().back(), "finished 6");
    const auto log = fake.pairLog(device);
    // A late yes that got through would show up as an accepted confirmation.
    EXPECT_EQ(std::count(log.begin(), log.end(), "RequestConfirmation ok"), 0);
}

TEST_F(ClassicPairingTest, PairIsBoundedOnTheClock) {
    auto delegate = std::make_shared<RecordingPairingDelegate>();
    auto pairing = begin({"wait"}, delegate);
    ASSERT_TRUE(pairing);
    // The pairing must be under way before the clock moves, as time passes only when the test
    // advances it.
    ASSERT_TRUE(delegate->waitFor("connecting"));
    // The two steps add up to the 60 second limit.
    clock.advance(59s);
    clock.advance(1s);
    // Running out of time here gives 1, failed, and not authenticationTimeout, which is kept for
    // BlueZ's own error of that name.
    EXPECT_EQ(delegate->untilFinished().back(), "finished 1");
    // The fake must be told as well: CancelPairing comes first in the log, so the open Pair call
    // does not stay behind.
    EXPECT_TRUE(BluezFake::eventually([&] {
        const auto log = fake.pairLog(device);
        return !log.empty() && log.front() == "CancelPairing";
    }));
}

// Only org.bluez may ask, and only about the device being paired; requests
// nothing here can serve are refused.
TEST_F(ClassicPairingTest, TheAgentRefusesOtherSendersDevicesAndRequests) {
    auto delegate = std::make_shared<RecordingPairingDelegate>();
    // The first step asks about another device, the next three use requests that are refused, and
    // only the last is a question for the user.
    auto pairing = begin({"other 222222 /org/bluez/hci0/dev_10_00_00_00_00_09", "ask RequestAuthorization",
                          "ask AuthorizeService", "ask RequestPasskey", "confirm 333333"},
                         delegate);
    ASSERT_TRUE(pairing);
    // The delegate's first confirm line is already the last step, so the four before it have been
    // refused by now.
    ASSERT_TRUE(delegate->waitFor("confirm"));

    const auto agents = fake.registeredAgents();
    ASSERT_EQ(agents.size(), 1u);
    // The owner's bus name is the text before the first space of the entry.
    const auto owner = agents.front().substr(0, agents.front().find(' '));
    auto intruder = sdbus::createProxy(fake.connection(), owner, kAgentPath);
    try {
        // The arguments name the right device, so the refusal can rest only on who is calling.
        intruder->callMethod("RequestConfirmation")
            .onInterface("org.bluez.Agent1")
            .withArguments(sdbus::ObjectPath(device), std::uint32_t{1});
        ADD_FAILURE() << "a call from another connection was answered";
    } catch (const sdbus::Error& error) {
        EXPECT_EQ(error.getName(), "org.bluez.Error.Rejected");
    }

    pairing->replyUserConfirmation(true);
    // Neither 222222 nor the intruder's 1 appears: refused requests must not reach the user.
    EXPECT_EQ(delegate->untilFinished(),
              (std::vector<std::string>{"started", "connecting", "confirm 333333", "ssp 0", "finished 0"}));
    // The intruder's call leaves no line here, as this log covers what the fake asked. The
    // refusals do not spoil the pairing, which still ends with Pair ok.
    EXPECT_EQ(fake.pairLog(device),
              (std::vector<std::string>{"other RequestConfirmation org.bluez.Error.Rejected",
                                        "RequestAuthorization org.bluez.Error.Rejected",
                                        "AuthorizeService org.bluez.Error.Rejected",
                                        "RequestPasskey org.bluez.Error.Rejected", "RequestConfirmation ok", "Pair ok"}));
}

TEST_F(ClassicPairingTest, AnInputDeviceIsTrustedOnceItPaired) {
    // The input role is added before pairing, so it is known by the time the pairing succeeds.
    fake.addInput(device);
    // A second manager reads the result over its own connection, so the check does not depend on
    // the backend's view.
    auto observer = bt::BluezObjectManager::connect();
    auto delegate = std::make_shared<RecordingPairingDelegate>();
    // With no steps in the script the pairing succeeds without asking anything.
    auto pairing = begin({}, delegate);
    ASSERT_TRUE(pairing);
    EXPECT_EQ(delegate->untilFinished().back(), "finished 0");
    // Paired and trusted are polled together, because trust is set as a separate step after the
    // pairing and may show up later than the finished event.
    EXPECT_TRUE(BluezFake::eventually([&] {
        const auto record = observer->device(device);
        return record && record->paired && record->trusted;
    }));
}

TEST_F(ClassicPairingTest, NoPairingWithoutTheDeviceOrAPoweredAdapter) {
    // Neither an unknown device path nor the adapter's own path, which exists but is no device,
    // gives a pairing object.
    EXPECT_EQ(backend.pairWithDevice("/org/bluez/hci0/dev_10_00_00_00_00_09"), nullptr);
    EXPECT_EQ(backend.pairWithDevice("/org/bluez/hci0"), nullptr);
    fake.setPowered(false);
    // A powered-off adapter does not prevent making the object; the error comes from start().
    auto pairing = backend.pairWithDevice(device);
    ASSERT_TRUE(pairing);
    EXPECT_EQ(startCode(*pairing), PairingStartError::Code::notReady);
    // Even a failed start uses the object up: the second call reports inProgress and not notReady
    // again.
    EXPECT_EQ(startCode(*pairing), PairingStartError::Code::inProgress) << "a pairing starts once";
}

// The numbers are what a pairing's client is told ("Pairing failed with
// error code 5."); a start error's code is its status's.
TEST(PairingStatus, RawValuesStayTheNumbersClientsAreTold) {
    const std::pair<PairingStatus, std::int32_t> statuses[] = {
        {PairingStatus::success, 0},
        {PairingStatus::failed, 1},
        {PairingStatus::notReady, 3},
        {PairingStatus::connectionAttemptFailed, 4},
        {PairingStatus::authenticationFailed, 5},
        {PairingStatus::authenticationCanceled, 6},
        {PairingStatus::authenticationRejected, 7},
        {PairingStatus::authenticationTimeout, 8},
        {PairingStatus::alreadyExists, 11},
        {PairingStatus::inProgress, 12},
    };
    // Both directions are checked, from status to number and back.
    for (const auto& [status, raw] : statuses) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(rawValue(status), raw);
        EXPECT_EQ(bt::classic::pairingStatusFromRawValue(raw), status);
    }
    // The gaps in the numbering, 2, 9 and 10, are tested along with values outside the range, so
    // an unassigned number cannot quietly turn into a status.
    for (const std::int32_t unknown : {-1, 2, 9, 10, 13}) EXPECT_EQ(bt::classic::pairingStatusFromRawValue(unknown), std::nullopt);
    using Code = PairingStartError::Code;
    // A failure to start is told to clients with the same numbers as a failure later on: notReady
    // gives 3 either way.
    const std::pair<Code, PairingStatus> codes[] = {
        {Code::failed, PairingStatus::failed}, {Code::notReady, PairingStatus::notReady},
        {Code::inProgress, PairingStatus::inProgress}};
    for (const auto& [code, status] : codes) EXPECT_EQ(PairingStartError(code).status(), status);
}

} // namespace
