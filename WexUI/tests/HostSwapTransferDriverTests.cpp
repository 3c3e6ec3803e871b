// A headset's pairing moved between two computers by their transfer
// drivers: each computer has its own Bluetooth (a set of paired headsets
// whose pairing the test can make fail, ask for a PIN or hold), and the
// two drivers talk through their steps' coded form, or through real
// channels over loopback. Time-outs run on the main queue's manual clock.

#include "WexUI/HostSwap/HostSwapTransferDriver.hpp"

#include "WexUI/HostSwap/HostSwapChannel.hpp"
#include "WexUI/TestSupport/FakeHostSwapBluetooth.hpp"
#include "WexUI/TestSupport/FixedHostSwapHostState.hpp"
#include "WexCore/HostSwap/HostSwapPeripheralAcquisitionCoordinator.hpp"
#include "WexCore/tests/HostSwap/HostSwapTestSupport.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "WexFoundation/Logging/tests/LogRecorder.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"
#include "WexBase/UUID.hpp"
#include "platform/mdns/InMemoryServiceRegistry.hpp"

#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"

#include <gtest/gtest.h>


namespace HostSwapTransferDriverTesting {

using namespace WexUI;
using WexCore::HostSwapTransferAction;
using Error = WexCore::HostSwapTransferOperationError;
using State = WexCore::ModernHostSwapTransferState;
using Progress = HostSwapTransferProgress;
using WexFoundation::Device;
using WexFoundation::WCBluetoothAddress;

const WexBase::Data kHeadsetAddress{0x10, 0x20, 0x30, 0x40, 0x50, 0x60};

Device headset() {
    Device device;
    device.id = "HEADSET";
    device.kind = WexFoundation::DeviceKind::headset;
    device.address = kHeadsetAddress;
    device.name = "Kim's Buds";
    return device;
}

// One computer: its Bluetooth and driver, and what its user saw.
struct Computer {
    std::string id;
    std::shared_ptr<FakeHostSwapBluetooth> bluetoothState = std::make_shared<FakeHostSwapBluetooth>();
    FakeHostSwapBluetooth& bluetooth = *bluetoothState;
    std::shared_ptr<HostSwapTransferDriver> driver;
    WexTesting::Inbox<Progress> progress;
    WexTesting::Inbox<std::string> notices;
    WexTesting::Inbox<Device> moved;
    WexBase::Cancellable observation;
    // Sends a step; false: the other computer is not connected.
    std::function<bool(const std::string&, const HostSwapTransferMessage&)> link;

    explicit Computer(std::string hostID) : id(std::move(hostID)) {
        driver = HostSwapTransferDriver::make({
            .send = [this](const std::string& peer, const HostSwapTransferMessage& m) { return link && link(peer, m); },
            .pairingSlot = WexCore::HostSwapPeripheralAcquisitionCoordinator::make(),
            .hardware = bluetooth.hardware(),
            .hostDevice = [this] {
                Device host;
                host.id = id;
                host.kind = WexFoundation::DeviceKind::host;
                return host;
            },
            .localPeripheral = [this](const WCBluetoothAddress& address) -> std::optional<Device> {
                if (address.dataRepresentation() != kHeadsetAddress || !bluetooth.isPaired()) return std::nullopt;
                return headset();
            },
            .peerDevice = [](const std::string& peer) {
                Device device;
                device.id = peer;
                device.kind = WexFoundation::DeviceKind::mac;
                device.name = "Desk of " + peer;
                return std::optional(device);
            },
            .peripheralMoved = [this](const Device& device) { moved.push(device); },
            .notify = [this](const std::string& title, const std::string& body) { notices.push(title + ": " + body); },
        });
        observation = driver->observe([this](const Progress& p) { progress.push(p); });
    }
    // A stopped transfer's Bluetooth work ends on its own and queues its last
    // steps (the pairing slot's release among them) on the main queue. Ends
    // only once all of it is over, which is when nothing holds this
    // computer's Bluetooth any more: none of it may run on the next test's
    // main queue.
    ~Computer() {
        observation.cancel();
        driver->invalidate();
        driver.reset();
        EXPECT_TRUE(WexTesting::waitUntil([this] { return bluetoothState.use_count() == 1; }, std::chrono::seconds(10)))
            << "the Bluetooth work of " << id << " still runs";
    }

    // A transfer's progress (the last one started when no id is given).
    std::vector<Progress> of(std::optional<std::string> id = std::nullopt) { return of(progress.values(), std::move(id)); }
    static std::vector<Progress> of(const std::vector<Progress>& all, std::optional<std::string> id) {
        if (!id && !all.empty()) id = all.back().transferID;
        std::vector<Progress> mine;
        std::copy_if(all.begin(), all.end(), std::back_inserter(mine), [&](const Progress& p) { return p.transferID == id; });
        return mine;
    }
    // Its first progress that satisfies `done`.
    std::optional<Progress> waitFor(const std::optional<std::string>& id, const std::function<bool(const Progress&)>& done) {
        std::optional<Progress> found;
        progress.waitUntil([&](const std::vector<Progress>& seen) {
            for (const auto& p : of(seen, id)) {
                if (done(p)) {
                    found = p;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::optional<Progress> ended(const std::optional<std::string>& id = std::nullopt) {
        return waitFor(id, [](const Progress& p) { return p.isFinished; });
    }
    // Once the re-pairing after a failed send has ended.
    std::optional<Progress> repaired(const std::optional<std::string>& id = std::nullopt) {
        return waitFor(id, [](const Progress& p) {
            return p.reacquisition == Progress::Reacquisition::succeeded || p.reacquisition == Progress::Reacquisition::failed;
        });
    }
    // The positions of its states, in order.
    std::vector<std::size_t> states(std::optional<std::string> id = std::nullopt) {
        std::vector<std::size_t> positions;
        for (const auto& p : of(std::move(id))) {
            if (positions.empty() || positions.back() != p.state.position()) positions.push_back(p.state.position());
        }
        return positions;
    }
};

class HostSwapTransferDriverTest : public ::testing::Test, public HostSwapMainQueueFixture {
public:
    Computer a{"HOST-A"};
    Computer b{"HOST-B"};
    std::atomic<bool> connected{true};

    void SetUp() override {
        a.bluetooth.setPaired(true, "Kim's Buds");
        // Each step travels in its coded form.
        const auto wire = [this](Computer& to, const std::string& from) {
            return [this, &to, from](const std::string&, const HostSwapTransferMessage& m) {
                if (!connected) return false;
                using namespace WexFoundation::Coding;
                to.driver->received(from, fromPropertyList<HostSwapTransferMessage>(
                                              toPropertyList(m, WexBase::PropertyListFormat::binary)));
                return true;
            };
        };
        a.link = wire(b, a.id);
        b.link = wire(a, b.id);
    }
    void TearDown() override {
        a.driver->invalidate();
        b.driver->invalidate();
    }

    Device remoteHeadset() {
        auto device = headset();
        device.source = WexFoundation::DeviceSource::nearbyHost(a.id);
        return device;
    }
    bool pairedOnlyOn(Computer& computer) {
        return eventually([&] { return computer.bluetooth.isPaired() && !(&computer == &a ? b : a).bluetooth.isPaired(); });
    }
};

TEST_F(HostSwapTransferDriverTest, AReceiveMovesThePairingWithItsNameAndBothSidesSeeEveryState) {
    b.bluetooth.askPIN("0000");
    const auto started = b.driver->receive(remoteHeadset(), a.id);
    ASSERT_TRUE(std::holds_alternative<std::string>(started));

    const auto received = b.ended();
    const auto sent = a.ended();
    ASSERT_TRUE(received && sent);
    EXPECT_TRUE(received->succeeded());
    EXPECT_TRUE(sent->succeeded());
    EXPECT_EQ(sent->transferID, std::get<std::string>(started));
    EXPECT_TRUE(pairedOnlyOn(b));
    EXPECT_EQ(b.bluetooth.name(), "Kim's Buds");

    // The receiver: releasing there, pairing here (PIN asked), paired.
    EXPECT_EQ(b.states(), (std::vector<std::size_t>{3, 10, 15, 11}));
    EXPECT_EQ(received->longText, "Now connected to This Computer");
    // The sender: waiting, releasing, released, the other side's PIN, moved.
    EXPECT_EQ(a.states(), (std::vector<std::size_t>{1, 7, 8, 16, 5}));
    const auto pinShown = a.progress.values();
    EXPECT_TRUE(std::any_of(pinShown.begin(), pinShown.end(), [](const Progress& p) {
        return p.longText == "Please type the PIN code 0000 on the device to complete the transfer";
    }));
    EXPECT_EQ(sent->shortText, "Moved to Desk of HOST-B");

    // Each record becomes the headset's after the transfer.
    const auto there = a.moved.waitFor(1);
    const auto here = b.moved.waitFor(1);
    ASSERT_EQ(there.size(), 1u);
    ASSERT_EQ(here.size(), 1u);
    EXPECT_EQ(there[0].source, WexFoundation::DeviceSource::nearbyHost("HOST-B"));
    EXPECT_FALSE(there[0].isConnectedToHost);
    EXPECT_EQ(here[0].source, WexFoundation::DeviceSource::local());
    EXPECT_TRUE(here[0].isConnectedToHost);
    EXPECT_TRUE(a.notices.values().empty());
}

TEST_F(HostSwapTransferDriverTest, ASendOffersTheHeadsetAndTheOtherComputerTakesIt) {
    const auto started = a.driver->send(headset(), b.id);
    ASSERT_TRUE(std::holds_alternative<std::string>(started));
    const auto received = b.ended();
    const auto sent = a.ended();
    ASSERT_TRUE(received && sent);
    EXPECT_TRUE(received->succeeded() && sent->succeeded());
    EXPECT_EQ(received->transferID, std::get<std::string>(started));
    EXPECT_EQ(received->action, HostSwapTransferAction::receive);
    EXPECT_EQ(received->peripheralName, "Kim's Buds");
    EXPECT_TRUE(pairedOnlyOn(b));

    // And back again.
    const auto again = b.driver->send(headset(), a.id);
    ASSERT_TRUE(std::holds_alternative<std::string>(again));
    const auto back = b.ended(std::get<std::string>(again));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->succeeded());
    EXPECT_TRUE(pairedOnlyOn(a));
}

TEST_F(HostSwapTransferDriverTest, APairingThatFailsOnTheReceiverEndsWithTheSenderPairingItAgain) {
    b.bluetooth.failPairings(4);
    b.driver->receive(remoteHeadset(), a.id);
    const auto received = b.ended();
    const auto sent = a.ended();
    ASSERT_TRUE(received && sent);
    EXPECT_EQ(received->error, Error::pairingFailed());
    EXPECT_EQ(received->shortText, "Failed to Connect");
    EXPECT_EQ(sent->error, Error::remoteAcquisitionFailed());
    EXPECT_EQ(sent->shortText, "Connection Failed on Desk of HOST-B");
    const auto repaired = a.repaired();
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->reacquisition, Progress::Reacquisition::succeeded);
    EXPECT_TRUE(pairedOnlyOn(a));
    EXPECT_EQ(a.bluetooth.name(), "Kim's Buds");
    const auto notices = a.notices.waitFor(1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "Kim's Buds: Now connected to This Computer");
    // 1 + 3 attempts, the record removed once between the first two.
    const auto calls = b.bluetooth.calls.values();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "pair"), 4);
}

// Stopped while the receiver pairs: by either user, by the other computer
// going away, or by the receiver's time-out.
TEST_F(HostSwapTransferDriverTest, AStopMidwayLeavesTheHeadsetPairedOnTheSenderOnly) {
    struct Case {
        const char* name;
        std::function<void(HostSwapTransferDriverTest&, const std::string& id)> stop;
        Error senderError;
    };
    const std::vector<Case> cases{
        {"receiver cancels", [](auto& t, const auto& id) { t.b.driver->cancel(id); }, Error::cancelled()},
        {"sender cancels", [](auto& t, const auto& id) { t.a.driver->cancel(id); }, Error::cancelled()},
        {"connection lost",
         [](auto& t, const auto&) {
             t.connected = false;
             t.a.driver->peerDisconnected(t.b.id);
             t.b.driver->peerDisconnected(t.a.id);
         },
         Error::cancelled()},
        {"acquisition times out", [](auto& t, const auto&) { t.clock.advance(std::chrono::minutes(5)); }, Error::timedOut()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connected = true;
        a.bluetooth.setPaired(true, "Kim's Buds");
        b.bluetooth.setPaired(false);
        b.bluetooth.holdPairings();
        // The last case's receiver may still be removing its stopped pairing:
        // until then the headset is busy there.
        HostSwapTransferDriver::Started started = Error::conflict();
        ASSERT_TRUE(eventually([&] {
            started = b.driver->receive(remoteHeadset(), a.id);
            return !std::holds_alternative<Error>(started) || std::get<Error>(started) != Error::conflict();
        }));
        ASSERT_TRUE(std::holds_alternative<std::string>(started));
        const auto id = std::get<std::string>(started);
        ASSERT_TRUE(eventually([&] { return !b.states(id).empty() && b.states(id).back() == 10; }));
        c.stop(*this, id);
        const auto sent = a.ended(id);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->error, c.senderError);
        const auto repaired = a.repaired(id);
        ASSERT_TRUE(repaired);
        EXPECT_EQ(repaired->reacquisition, Progress::Reacquisition::succeeded);
        if (c.senderError == Error::cancelled()) EXPECT_TRUE(sent->state.is<State::Cancelled>());
        b.bluetooth.releasePairings();
        const auto received = b.ended(id);
        ASSERT_TRUE(received);
        EXPECT_FALSE(received->succeeded());
        EXPECT_TRUE(pairedOnlyOn(a));
    }
}

TEST_F(HostSwapTransferDriverTest, APairingThatTookBeforeTheStopIsUndone) {
    b.bluetooth.holdPairings(true);
    const auto id = std::get<std::string>(b.driver->receive(remoteHeadset(), a.id));
    ASSERT_TRUE(eventually([&] { return b.bluetooth.isPaired(); }));
    b.driver->cancel(id);
    const auto received = b.ended();
    const auto sent = a.ended();
    ASSERT_TRUE(received && sent);
    EXPECT_EQ(received->error, Error::cancelled());
    ASSERT_TRUE(a.repaired());
    EXPECT_TRUE(pairedOnlyOn(a));
}

TEST_F(HostSwapTransferDriverTest, RequestsThatCannotStartSayWhy) {
    // Not paired here: nothing to give.
    b.bluetooth.setPaired(false);
    EXPECT_EQ(std::get<Error>(b.driver->send(headset(), a.id)), Error::peripheralUnavailable());
    // Already paired here: nothing to take.
    EXPECT_EQ(std::get<Error>(a.driver->receive(remoteHeadset(), b.id)), Error::invalidRequest());
    auto noAddress = remoteHeadset();
    noAddress.address = {0x01, 0x02};
    EXPECT_EQ(std::get<Error>(b.driver->receive(noAddress, a.id)), Error::invalidRequest());
    // The other computer is not connected.
    connected = false;
    EXPECT_EQ(std::get<Error>(b.driver->receive(remoteHeadset(), a.id)), Error::remoteNotConnected());
    connected = true;
    // One transfer per headset.
    b.bluetooth.holdPairings();
    ASSERT_TRUE(std::holds_alternative<std::string>(b.driver->receive(remoteHeadset(), a.id)));
    EXPECT_EQ(std::get<Error>(b.driver->receive(remoteHeadset(), a.id)), Error::conflict());
    b.bluetooth.releasePairings();
    ASSERT_TRUE(b.ended());
}

TEST_F(HostSwapTransferDriverTest, TheSenderRefusesAHeadsetItDoesNotHave) {
    a.bluetooth.setPaired(false);
    b.driver->receive(remoteHeadset(), a.id);
    const auto received = b.ended();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->error, Error::peripheralUnavailable());
    EXPECT_TRUE(received->state.is<State::RemoteHostRejectedTransfer>());
    EXPECT_EQ(received->shortText, "Accessory unavailable");
    EXPECT_TRUE(a.progress.values().empty());
}

TEST_F(HostSwapTransferDriverTest, AnOfferNobodyAnswersTimesOut) {
    // The other side hears nothing of it.
    a.link = [](const std::string&, const HostSwapTransferMessage&) { return true; };
    ASSERT_TRUE(std::holds_alternative<std::string>(a.driver->send(headset(), b.id)));
    ASSERT_TRUE(eventually([&] { return !a.states().empty(); }));
    clock.advance(std::chrono::seconds(29));
    EXPECT_TRUE(eventually([&] { return !a.progress.values().back().isFinished; }));
    clock.advance(std::chrono::seconds(1));
    const auto sent = a.ended();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->error, Error::timedOut());
    EXPECT_EQ(sent->shortText, "Transfer timed out");
    // Nothing was released: nothing to pair again.
    EXPECT_EQ(sent->reacquisition, Progress::Reacquisition::none);
    EXPECT_TRUE(a.bluetooth.isPaired());
}

TEST_F(HostSwapTransferDriverTest, StepsOutOfOrderOrFromAnotherComputerChangeNothing) {
    b.bluetooth.holdPairings();
    const auto id = std::get<std::string>(b.driver->receive(remoteHeadset(), a.id));
    ASSERT_TRUE(eventually([&] { return !b.states().empty() && b.states().back() == 10; }));
    const auto before = a.progress.values().size();
    // Another computer claims the receiver's success, the receiver repeats a step.
    a.driver->received("HOST-C", {.kind = HostSwapTransferMessage::Kind::acquired, .transferID = id});
    a.driver->received("HOST-C", {.kind = HostSwapTransferMessage::Kind::cancel, .transferID = id});
    a.driver->received(b.id, {.kind = HostSwapTransferMessage::Kind::released, .transferID = id});
    platform::dispatch::mainQueue().sync([] {});
    EXPECT_EQ(a.progress.values().size(), before);
    EXPECT_FALSE(a.progress.values().back().isFinished);
    b.bluetooth.releasePairings();
    ASSERT_TRUE(a.ended());
    EXPECT_TRUE(a.ended()->succeeded());
    EXPECT_TRUE(pairedOnlyOn(b));
}

// The same transfer over two real channels on loopback.
TEST(HostSwapTransferOverChannel, MovesTheHeadsetBetweenTwoConnectedComputers) {
    HostSwapMainQueueFixture main;
    auto registry = std::make_shared<platform::mdns::InMemoryServiceRegistry>(std::vector<std::string>{"127.0.0.1"});
    Computer a{"HOST-A"}, b{"HOST-B"};
    a.bluetooth.setPaired(true, "Kim's Buds");
    HostSwapTestSupport::InMemoryHostSwapKeys keysA, keysB;
    keysB.addPairedKey("HOST-A", *keysA.ensureSharedMultiHostKey());
    keysA.addPairedKey("HOST-B", *keysB.ensureSharedMultiHostKey());
    FixedHostSwapHostState hostA("HOST-A"), hostB("HOST-B");
    HostSwapChannel channelA(keysA, hostA, {.registry = registry, .displayName = [] { return std::string("A"); }});
    HostSwapChannel channelB(keysB, hostB, {.registry = registry, .displayName = [] { return std::string("B"); }});
    WexTesting::Inbox<std::string> connections;
    for (auto pair : {std::pair{&channelA, &a}, std::pair{&channelB, &b}}) {
        auto* channel = pair.first;
        auto* computer = pair.second;
        computer->link = [channel](const std::string& peer, const HostSwapTransferMessage& m) { return channel->send(peer, m); };
        channel->onPeerConnected = [&connections](const std::string& peer) { connections.push(peer); };
        channel->onMessage = [driver = computer->driver](const std::string& peer, const HostSwapChannelMessage& m) {
            if (m.transfer) driver->received(peer, *m.transfer);
        };
        channel->activate();
    }
    ASSERT_EQ(connections.waitFor(2).size(), 2u);

    ASSERT_TRUE(std::holds_alternative<std::string>(b.driver->receive(headset(), "HOST-A")));
    const auto received = b.ended();
    ASSERT_TRUE(received);
    EXPECT_TRUE(received->succeeded());
    EXPECT_TRUE(a.ended() && a.ended()->succeeded());
    EXPECT_FALSE(a.bluetooth.isPaired());
    EXPECT_TRUE(b.bluetooth.isPaired());
    channelA.invalidate();
    channelB.invalidate();
    a.driver->invalidate();
    b.driver->invalidate();
}

} // namespace HostSwapTransferDriverTesting

namespace HostSwapTransferDriverTesting {

TEST(HostSwapTransferMessageCoding, KeepsEachStepAndRefusesMalformedOnes) {
    using namespace WexFoundation::Coding;
    using Kind = HostSwapTransferMessage::Kind;
    const std::string id = WexBase::UUID().uuidString();
    for (const auto& message : std::vector<HostSwapTransferMessage>{
             {.kind = Kind::offer, .transferID = id, .address = kHeadsetAddress, .name = "Kim's Buds"},
             {.kind = Kind::request, .transferID = id, .address = kHeadsetAddress},
             {.kind = Kind::released, .transferID = id, .name = "Kim's Buds"},
             {.kind = Kind::released, .transferID = id},
             {.kind = Kind::pin, .transferID = id, .pin = "0000"},
             HostSwapTransferMessage::failure(id, Error::timedOut()),
         }) {
        SCOPED_TRACE(message.description());
        HostSwapTestSupport::expectRoundTrips(message);
    }
    EXPECT_EQ(HostSwapTransferMessage::failure(id, Error::conflict()).error(), Error::conflict());
    EXPECT_EQ((HostSwapTransferMessage{.kind = Kind::failed, .transferID = id, .reason = "bogus"}).error(), Error::unknown());
    EXPECT_EQ(HostSwapTransferMessage::failure(id, Error::cancelled()).description(), "failed(" + LodoFoundation::shortID(id) + ")");

    // A step with these fields (and a valid transfer id unless given).
    const auto step = [&](WexBase::Value::Dictionary fields) {
        if (!fields.contains("transfer")) fields.set("transfer", WexBase::Value(id));
        return WexBase::Value(std::move(fields));
    };
    using WexBase::Value;
    for (const auto& [why, value] : std::vector<std::pair<const char*, Value>>{
             {"an unknown step", step({{"kind", Value("steal")}})},
             {"a transfer id that is no UUID", step({{"kind", Value("cancel")}, {"transfer", Value("../x")}})},
             {"a short address", step({{"kind", Value("request")}, {"address", Value(WexBase::Data{1, 2})}})},
             {"a long PIN", step({{"kind", Value("pin")}, {"pin", Value(std::string(17, '1'))}})},
             {"a long name", step({{"kind", Value("released")}, {"name", Value(std::string(249, 'n'))}})},
         }) {
        SCOPED_TRACE(why);
        EXPECT_ANY_THROW(fromValue<HostSwapTransferMessage>(value));
    }
    EXPECT_NO_THROW(fromValue<HostSwapTransferMessage>(step({{"kind", Value("cancel")}})));
}

} // namespace HostSwapTransferDriverTesting

namespace HostSwapTransferDriverTesting {

TEST_F(HostSwapTransferDriverTest, OnlyTheLastSixteenEndedTransfersStayListed) {
    for (int move = 0; move < 20; ++move) {
        auto& receiver = move % 2 == 0 ? b : a;
        auto& sender = move % 2 == 0 ? a : b;
        auto peripheral = headset();
        peripheral.source = WexFoundation::DeviceSource::nearbyHost(sender.id);
        const auto started = receiver.driver->receive(peripheral, sender.id);
        ASSERT_TRUE(std::holds_alternative<std::string>(started)) << move;
        const auto id = std::get<std::string>(started);
        ASSERT_TRUE(receiver.ended(id) && sender.ended(id)) << move;
    }
    const auto listed = a.driver->transfers();
    EXPECT_EQ(listed.size(), 16u);
    EXPECT_TRUE(std::all_of(listed.begin(), listed.end(), [](const Progress& p) { return p.succeeded(); }));
    EXPECT_TRUE(pairedOnlyOn(a));
}

} // namespace HostSwapTransferDriverTesting

namespace HostSwapTransferDriverTesting {

// A step that cannot reach the other computer while a transfer runs ends it
// with an error the user reads, and the headset stays paired on one side.
TEST_F(HostSwapTransferDriverTest, AStepThatCannotBeSentEndsTheTransferWithAnError) {
    using Kind = HostSwapTransferMessage::Kind;
    const struct {
        const char* name;
        Kind lost;
        std::function<void(HostSwapTransferDriverTest&)> arrange;
    } cases[] = {
        // The receiver paired it but cannot say so: its pairing is undone.
        {"acquired", Kind::acquired, [](HostSwapTransferDriverTest&) {}},
        // The sender cannot show the PIN: the receiver stops.
        {"pin", Kind::pin, [](HostSwapTransferDriverTest& t) {
             t.b.bluetooth.askPIN("0000");
             t.b.bluetooth.holdPairings();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        a.bluetooth.setPaired(true, "Kim's Buds");
        b.bluetooth.setPaired(false);
        c.arrange(*this);
        const auto toA = b.link;
        b.link = [&, lost = c.lost](const std::string& peer, const HostSwapTransferMessage& m) {
            return m.kind != lost && toA(peer, m);
        };
        HostSwapTransferDriver::Started started = Error::conflict();
        ASSERT_TRUE(eventually([&] {
            started = b.driver->receive(remoteHeadset(), a.id);
            return !std::holds_alternative<Error>(started) || std::get<Error>(started) != Error::conflict();
        }));
        const auto id = std::get<std::string>(started);
        const auto received = b.ended(id);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->error, Error::remoteNotConnected());
        EXPECT_EQ(received->shortText, "Other computer disconnected");
        // The sender, never told, learns it from the lost connection and pairs it again.
        a.driver->peerDisconnected(b.id);
        ASSERT_TRUE(a.repaired(id));
        b.bluetooth.releasePairings();
        EXPECT_TRUE(pairedOnlyOn(a));
        b.link = toA;
    }
}

// Cancelled while the receiver pairs, whose stopped pairing the classic
// service tears down only later: both sides end at once, the sender pairs
// the headset again, a new transfer started at once is accepted and pairs
// once the old pairing is gone, and nothing logs an error.
TEST_F(HostSwapTransferDriverTest, ACancelEndsBothSidesAtOnceAndATransferRightAfterIsAccepted) {
    const struct {
        const char* name;
        bool receiverCancels;
    } cases[] = {{"the receiver cancels", true}, {"the sender cancels", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder log("HostSwap");
        const auto pairings = [&] {
            const auto calls = b.bluetooth.calls.values();
            return std::count(calls.begin(), calls.end(), "pair");
        };
        const auto pairedBefore = pairings();
        a.bluetooth.setPaired(true, "Kim's Buds");
        b.bluetooth.setPaired(false);
        b.bluetooth.holdPairings(false, true);
        // Whatever fails below, the held pairing ends with the case.
        const struct Release {
            FakeHostSwapBluetooth& bluetooth;
            ~Release() { bluetooth.releasePairings(); }
        } release{b.bluetooth};
        const auto first = std::get<std::string>(b.driver->receive(remoteHeadset(), a.id));
        ASSERT_TRUE(eventually([&] { return !b.states(first).empty() && b.states(first).back() == 10; }));
        (c.receiverCancels ? b : a).driver->cancel(first);
        const auto received = b.ended(first);
        const auto sent = a.ended(first);
        ASSERT_TRUE(received && sent);
        EXPECT_EQ(received->error, Error::cancelled());
        EXPECT_EQ(sent->error, Error::cancelled());
        ASSERT_TRUE(a.repaired(first));
        ASSERT_TRUE(pairedOnlyOn(a));

        // The stopped pairing still waits for its teardown: the next transfer is accepted all the same.
        const auto again = b.driver->receive(remoteHeadset(), a.id);
        ASSERT_TRUE(std::holds_alternative<std::string>(again)) << std::get<Error>(again).localizedDescription();
        const auto second = std::get<std::string>(again);
        // The sender released it again; the receiver pairs only once the first pairing is torn down.
        const bool released = eventually([&] { return !a.states(second).empty() && a.states(second).back() == 8; });
        EXPECT_TRUE(released);
        EXPECT_EQ(b.states(second).back(), 3u);
        EXPECT_EQ(pairings() - pairedBefore, 1) << "the second pairing began before the first was torn down";
        b.bluetooth.releasePairings();
        ASSERT_TRUE(released);
        const auto moved = b.ended(second);
        ASSERT_TRUE(moved);
        EXPECT_TRUE(moved->succeeded());
        EXPECT_TRUE(a.ended(second) && a.ended(second)->succeeded());
        EXPECT_TRUE(pairedOnlyOn(b));
        EXPECT_EQ(log.errorLines(), std::vector<std::string>{});

        // Back to the first computer for the next case.
        ASSERT_TRUE(std::holds_alternative<std::string>(a.driver->receive(remoteHeadset(), b.id)));
        ASSERT_TRUE(a.ended());
        ASSERT_TRUE(pairedOnlyOn(a));
    }
}

// A transfer that takes a while is told on both computers, naming the one
// that pairs the headset, and so is its end.
TEST_F(HostSwapTransferDriverTest, ATransferThatTakesAWhileIsToldOnBothComputers) {
    b.bluetooth.holdPairings();
    const auto id = std::get<std::string>(b.driver->receive(remoteHeadset(), a.id));
    ASSERT_TRUE(eventually([&] { return !b.states(id).empty() && b.states(id).back() == 10; }));
    clock.advance(std::chrono::seconds(4));
    platform::dispatch::mainQueue().sync([] {});
    EXPECT_TRUE(a.notices.values().empty());
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(a.notices.waitFor(1), std::vector<std::string>{"Kim's Buds: Desk of HOST-B is still trying to connect it"});
    EXPECT_EQ(b.notices.waitFor(1), std::vector<std::string>{"Kim's Buds: This computer is still trying to connect it"});
    b.driver->cancel(id);
    ASSERT_TRUE(a.repaired(id));
    EXPECT_EQ(a.notices.waitFor(2).back(), "Kim's Buds: Now connected to This Computer");
    EXPECT_EQ(b.notices.waitFor(2).back(), "Kim's Buds: Cancelled");
    b.bluetooth.releasePairings();
    EXPECT_TRUE(pairedOnlyOn(a));
}

// A headset that asks to compare a number: the receiver shows it and asks;
// the answer reaches the pairing.
TEST_F(HostSwapTransferDriverTest, TheReceiverAsksTheUserToCompareTheHeadsetsNumber) {
    b.bluetooth.askComparison(4821);
    const auto id = std::get<std::string>(b.driver->receive(remoteHeadset(), a.id));
    const auto asked = b.waitFor(id, [](const Progress& p) { return p.state.is<State::LocalDeviceNumericComparison>(); });
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->longText, "Confirm that the device shows 004821 to finish transferring it to this computer");
    EXPECT_EQ(b.notices.waitFor(1),
              std::vector<std::string>{"Kim's Buds: Confirm that the device shows 004821 to finish transferring it to this computer"});
    EXPECT_FALSE(b.driver->answerNumericComparison("no such transfer", true));
    EXPECT_FALSE(a.driver->answerNumericComparison(id, true));  // the sender asks nothing
    EXPECT_TRUE(b.driver->answerNumericComparison(id, true));
    const auto received = b.ended(id);
    ASSERT_TRUE(received);
    EXPECT_TRUE(received->succeeded());
    EXPECT_TRUE(pairedOnlyOn(b));
}

} // namespace HostSwapTransferDriverTesting
