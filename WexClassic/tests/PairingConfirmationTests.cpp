// Numeric comparison between the classic service and the pairing client: the
// value the device shows crosses to the client's delegate and the user's
// answer back to the pairing session, here against the scripted service on
// a loopback bus in this process, whose sessions record every answer.

#include "WexClassic/Protocols/ClassicPeerAgentClient.hpp"
#include "WexClassic/Protocols/ClassicPeerAgentServer.hpp"
#include "WexClassic/Protocols/ClassicWire.hpp"
#include "WexClassic/TestSupport/FakeClassicPeerAgent.hpp"
#include "platform/xpc/LoopbackBus.hpp"
#include "platform/xpc/XPCError.hpp"
#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"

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
    const platform::xpc::XPCServiceID id = platform::xpc::XPCServiceID::xpcService("org.wexlo.Wexlo.ConfirmationTest");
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

} // namespace
