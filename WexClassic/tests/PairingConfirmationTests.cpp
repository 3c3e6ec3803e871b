// Numeric comparison between the classic service and the pairing client: the
// value the device shows crosses to the client's delegate and the user's
// answer back to the pairing session, here against the scripted service on
// a loopback bus in this process, whose sessions record every answer.

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexClassic/Client/BluetoothPairingClient.hpp"
#include "WexClassic/Protocols/ClassicPeerAgentClient.hpp"
#include "WexClassic/Protocols/ClassicPeerAgentServer.hpp"
#include "WexClassic/Protocols/ClassicWire.hpp"
#include "WexClassic/TestSupport/FakeClassicPeerAgent.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/xpc/LoopbackBus.hpp"
#include "platform/xpc/XPCError.hpp"
#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using namespace WexClassic;
using namespace std::chrono_literals;
using platform::xpc::XPCObject;

namespace {

const WCBluetoothAddress kComparing(WexBase::Data{0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
const WCBluetoothAddress kJustWorks(WexBase::Data{1, 2, 3, 4, 5, 6});
constexpr std::uint32_t kShown = 4821; // shown as "004821"

// A service whose first device pairs by numeric comparison, the second with a PIN code.
FakeClassicPeerAgent::Script comparingScript() {
    return {
        .devices = {BluetoothClassicDeviceData{.identifier = "COMPARING", .address = kComparing.dataRepresentation()},
                    BluetoothClassicDeviceData{.identifier = "JUSTWORKS", .address = kJustWorks.dataRepresentation()}},
        .pinCode = "0000",
        .confirmations = {{kComparing.stringRepresentation(), kShown}},
    };
}

struct LoopbackService {
    LoopbackService() { server.resume(); }
    const platform::xpc::BusServiceAddress id = platform::xpc::BusServiceAddress::xpcService("org.wexlo.Wexlo.ConfirmationTest");
    std::shared_ptr<platform::xpc::LoopbackBus> bus = platform::xpc::LoopbackBus::create();
    std::shared_ptr<FakeClassicPeerAgent> agent = std::make_shared<FakeClassicPeerAgent>(comparingScript());
    ClassicPeerAgentServer server{agent, {.transport = bus->transportFactory()}, id};
};

// The delegate messages as "<message> <identifier or value>".
class DelegateRecorder final : public BluetoothPairingDelegateProtocol {
public:
    WexTesting::Inbox<std::string> events;

    void bluetoothPairingFoundBLEDeviceNotReadyToPair(const BluetoothClassicDeviceData&) override {}
    void bluetoothPairingFoundPairableDevice(const BluetoothClassicDeviceData&) override {}
    void bluetoothPairingStartedFor(const BluetoothClassicDeviceData& d) override { events.push("started " + d.identifier); }
    void bluetoothPairingFinishedFor(const BluetoothClassicDeviceData& d) override { events.push("finished " + d.identifier); }
    void bluetoothPairingFailedWith(const WexFoundation::CodableError& e) override {
        events.push("failed " + std::to_string(e.code()));
    }
    void bluetoothPairingRequiresPINCodeEntryWith(const std::string& pin) override { events.push("pin " + pin); }
    void bluetoothPairingRequiresConfirmationOf(std::uint32_t passkey) override {
        events.push("confirm " + std::to_string(passkey));
    }
};

using Events = std::vector<std::string>;

TEST(PairingConfirmationWire, TheComparedValueReachesTheDelegateAndTheAnswerTheSession) {
    LoopbackService service;
    ClassicPeerAgentClient client(nullptr, {.transport = service.bus->transportFactory()}, service.id);
    client.setCallTimeout(10s);
    client.connect();
    auto recorder = std::make_shared<DelegateRecorder>();
    auto session = client.createPairingSession(false);
    session->activate(recorder, false);

    session->pairDevice(kComparing);
    EXPECT_EQ(recorder->events.waitFor(2), (Events{"started COMPARING", "confirm 4821"}));
    session->confirmPairing(true);
    EXPECT_EQ(recorder->events.waitFor(3).back(), "finished COMPARING");

    session->pairDevice(kComparing);
    ASSERT_EQ(recorder->events.waitFor(5).back(), "confirm 4821");
    session->confirmPairing(false);
    EXPECT_EQ(recorder->events.waitFor(6).back(), "failed 7");
    EXPECT_TRUE(WexTesting::waitUntil([&] { return service.agent->answers() == std::vector<bool>{true, false}; }));

    // A PIN-code device asks nothing to confirm.
    session->pairDevice(kJustWorks);
    EXPECT_EQ(recorder->events.waitFor(9), (Events{"started COMPARING", "confirm 4821", "finished COMPARING",
                                                   "started COMPARING", "confirm 4821", "failed 7", "started JUSTWORKS",
                                                   "pin 0000", "finished JUSTWORKS"}));
}

TEST(PairingConfirmationWire, AComparedValueHasSixDigitsAtMost) {
    struct Case {
        XPCObject value;
        std::optional<std::uint32_t> read;
    };
    const std::vector<Case> cases = {
        {XPCObject::int64(0), 0u},
        {XPCObject::int64(999999), 999999u},
        {XPCObject::int64(1000000), std::nullopt},
        {XPCObject::int64(-1), std::nullopt},
        {XPCObject::string("004821"), std::nullopt},
        {XPCObject::double_(4821), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read ? std::to_string(*c.read) : "refused");
        if (c.read) {
            EXPECT_EQ(wire::passkey(c.value), *c.read);
        } else {
            EXPECT_THROW(wire::passkey(c.value), platform::xpc::XPCError);
        }
    }
    EXPECT_EQ(wire::passkey(wire::passkey(kShown)), kShown);
}

// --- Through the pairing client: the delegate decides on the main queue

// The client's delegate reports as "<report> <identifier>"; this one keeps the
// delegate's default answer to a confirmation request.
class ClientRecorder : public BluetoothPairingClientDelegate {
public:
    WexTesting::Inbox<std::string> events;
    std::atomic<bool> offMainQueue{false};

    void note(std::string text) {
        if (!platform::dispatch::mainQueue().isCurrent()) offMainQueue = true;
        events.push(std::move(text));
    }
    void pairingClientFoundPairableDevice(const BluetoothClassicDevice&) override {}
    void pairingClientFoundBLEDeviceNotReadyToPair(const BluetoothClassicDevice&) override {}
    void pairingClientStartedPairing(const BluetoothClassicDevice& d) override {
        note("started " + d.id);
        if (vanishOnStart) keepAlive.reset(); // gone before the confirmation request is forwarded
    }
    void pairingClientFinishedPairing(const BluetoothClassicDevice& d) override { note("finished " + d.id); }
    void pairingClientFailed(const std::string& text) override { note("failed " + text); }
    void pairingClientRequiresPINCodeEntry(const std::string& pin) override { note("pin " + pin); }

    bool vanishOnStart = false;
    std::shared_ptr<ClientRecorder> keepAlive;
};

// Answers a confirmation request as `mode` says: later from the test's thread
// (the answer is handed over), at once with no, or by dropping it.
class ConfirmingRecorder final : public ClientRecorder {
public:
    enum class Mode { handOver, refuse, drop };
    explicit ConfirmingRecorder(Mode mode) : mode_(mode) {}

    void pairingClientRequiresConfirmation(std::uint32_t passkey, PairingConfirmationAnswer answer) override {
        note("confirm " + std::to_string(passkey));
        if (mode_ == Mode::handOver) answers.push(std::move(answer));
        if (mode_ == Mode::refuse) answer(false);
    }
    WexTesting::Inbox<PairingConfirmationAnswer> answers;

private:
    Mode mode_;
};

class PairingClientConfirmation : public ::testing::Test {
protected:
    // A pairing client over a classic client of the scripted service.
    std::shared_ptr<BluetoothPairingClient> pairing() {
        auto client = BluetoothClassicClient::make(service.id, {.callDeadline = 10s,
                                                                .transport = service.bus->transportFactory(),
                                                                .groupDefaults = groupDefaults.get()});
        client->activate();
        clients.push_back(client);
        return BluetoothPairingClient::make(false, client);
    }
    std::vector<bool> answersOnceSettled(std::size_t count) {
        EXPECT_TRUE(WexTesting::waitUntil([&] { return service.agent->answers().size() >= count; }));
        return service.agent->answers();
    }

    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> groupDefaults =
        platform::defaults::Defaults::open(WexFoundation::wexloAppGroupIdentifier(), folder.path() / "Preferences");
    LoopbackService service;
    std::vector<std::shared_ptr<BluetoothClassicClient>> clients;
};

TEST_F(PairingClientConfirmation, TheDelegateAnswersOnceFromAnyThread) {
    WexTesting::LogLines log;
    auto delegate = std::make_shared<ConfirmingRecorder>(ConfirmingRecorder::Mode::handOver);
    auto client = pairing();
    client->pair(kComparing, delegate);
    const auto handed = delegate->answers.waitFor(1);
    ASSERT_EQ(handed.size(), 1u);
    handed.front()(true); // from this thread, off the main queue
    handed.front()(false); // too late: the first answer counts
    EXPECT_EQ(delegate->events.waitFor(3), (Events{"started COMPARING", "confirm 4821", "finished COMPARING"}));
    client->invalidateAndWait(); // after any answer on the session's connection
    EXPECT_EQ(service.agent->answers(), std::vector<bool>{true});
    EXPECT_FALSE(delegate->offMainQueue);
    EXPECT_FALSE(log.contains("4821")) << "the compared value reached a log";
}

TEST_F(PairingClientConfirmation, EveryOtherWayOfNotAcceptingAnswersNo) {
    struct Case {
        const char* name;
        std::shared_ptr<ClientRecorder> delegate;
        Events events;
    };
    // Held only by itself, until it lets go when the pairing starts.
    const auto vanishing = [] {
        auto delegate = std::make_shared<ClientRecorder>();
        delegate->vanishOnStart = true;
        delegate->keepAlive = delegate;
        return delegate;
    };
    const std::string failed = "failed An unknown error occurred.";
    std::vector<Case> cases = {
        {"refused", std::make_shared<ConfirmingRecorder>(ConfirmingRecorder::Mode::refuse),
         {"started COMPARING", "confirm 4821", failed}},
        {"dropped unanswered", std::make_shared<ConfirmingRecorder>(ConfirmingRecorder::Mode::drop),
         {"started COMPARING", "confirm 4821", failed}},
        {"the default", std::make_shared<ClientRecorder>(), {"started COMPARING", failed}},
        {"the delegate gone", vanishing(), {}},
    };
    std::vector<bool> expected;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::weak_ptr<ClientRecorder> watched = c.delegate;
        const auto held = c.delegate->vanishOnStart ? nullptr : c.delegate;
        auto client = pairing();
        client->pair(kComparing, std::exchange(c.delegate, nullptr));
        expected.push_back(false);
        EXPECT_EQ(answersOnceSettled(expected.size()), expected);
        if (held) {
            EXPECT_EQ(held->events.waitFor(c.events.size()), c.events);
            EXPECT_FALSE(held->offMainQueue);
        } else {
            EXPECT_TRUE(WexTesting::waitUntil([&] { return watched.expired(); }));
        }
        client->invalidateAndWait();
    }
}

} // namespace
