// A whole pairing on a fake bluetoothd (private system bus): the pairing
// client and the classic client of this process, the classic server on a
// loopback bus with BlueZ's peers and pairing backend, and a delegate in the
// test that decides comparisons. The device's scripted Pair calls our agent
// from the bus owner, as bluetoothd does. No line logged during a test holds
// a PIN, passkey or compared value it used.

#include "classic-service/tests/ServerFixtures.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexClassic/Client/BluetoothPairingClient.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "testing/bluez/BluezFake.hpp"
#include "platform/bluetooth/classic/BluezClassicPairingBackend.hpp"
#include "platform/bluetooth/classic/BluezClassicPeerBackend.hpp"
#include "platform/defaults/Defaults.hpp"
#include "testing/LogLines.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using namespace std::chrono_literals;
using WexClassic::BluetoothClassicDevice;
using WexTesting::BluezFake;

namespace {

// The client's reports as "confirm <value>", "pin <text>", "found|finished
// <address>" ("finished unpaired" for a record that reads unpaired), "failed
// <text>"; a comparison is answered as it was told.
class OnBluezPairingDelegate final : public WexClassic::BluetoothPairingClientDelegate {
public:
    explicit OnBluezPairingDelegate(bool accepts = false) : accepts_(accepts) {}

    void pairingClientFoundPairableDevice(const BluetoothClassicDevice& d) override { note("found", d); }
    void pairingClientFoundBLEDeviceNotReadyToPair(const BluetoothClassicDevice& d) override { note("not ready", d); }
    void pairingClientStartedPairing(const BluetoothClassicDevice& d) override { note("started", d); }
    void pairingClientFinishedPairing(const BluetoothClassicDevice& d) override {
        note(d.isPaired ? "finished" : "finished unpaired", d);
    }
    void pairingClientFailed(const std::string& description) override { events.push("failed " + description); }
    void pairingClientRequiresPINCodeEntry(const std::string& pinCode) override { events.push("pin " + pinCode); }
    void pairingClientRequiresConfirmation(std::uint32_t passkey, WexClassic::PairingConfirmationAnswer answer) override {
        events.push("confirm " + std::to_string(passkey));
        answer(accepts_);
    }

    // The reports up to the pairing's outcome (bounded).
    std::vector<std::string> untilOutcome() {
        return events.waitUntil([](const std::vector<std::string>& lines) {
            return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                return line.rfind("finished ", 0) == 0 || line.rfind("failed ", 0) == 0;
            });
        });
    }

    WexTesting::Inbox<std::string> events;

private:
    void note(const char* kind, const BluetoothClassicDevice& d) {
        events.push(std::string(kind) + " " + d.address.stringRepresentation());
    }
    const bool accepts_;
};

// True when `secret` stands in `line` as a word of its own (not inside a
// longer run of letters, digits or dashes, as in an identifier).
bool holdsAsWord(const std::string& line, const std::string& secret) {
    const auto partOfWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
    for (auto at = line.find(secret); at != std::string::npos; at = line.find(secret, at + 1)) {
        const bool startsWord = at == 0 || !partOfWord(line[at - 1]);
        const auto end = at + secret.size();
        if (startsWord && (end == line.size() || !partOfWord(line[end]))) return true;
    }
    return false;
}

class ClassicPairingOnBluez : public ::testing::Test {
protected:
    void SetUp() override {
        fake.addAdapter();
        fake.countDiscoveries();
        bluez = platform::bluetooth::BluezObjectManager::connect();
        ASSERT_TRUE(bluez->waitUntilCurrent(10s));
        peers = std::make_shared<platform::bluetooth::classic::BluezClassicPeerBackend>(bluez);
        integration = std::make_shared<ClassicPeerAgentTesting::ScriptedIntegration>(peers);
        server = ClassicPeerAgent::BTClassicXPCServer::make(
            integration, {.backend = peers,
                          .pairing = std::make_shared<platform::bluetooth::classic::BluezClassicPairingBackend>(
                              platform::bluetooth::classic::BluezClassicPairingBackendOptions{.clock = &timerClock}),
                          .profiles = ClassicPeerAgentTesting::reportlessProfiles(),
                          .service = service,
                          .xpc = {.transport = bus->transportFactory()}});
        server->bootstrap();
        classic = WexClassic::BluetoothClassicClient::make(
            service, {.callDeadline = 10s, .transport = bus->transportFactory(), .groupDefaults = groupDefaults.get()});
        classic->activate();
    }

    // Every line logged during the test, once the main queue and the disk
    // log let theirs through, is free of the secrets the test used.
    void TearDown() override {
        for (const auto& client : clients) client->invalidateAndWait();
        settle();
        for (const auto& line : log.lines()) {
            for (const auto& secret : secrets) EXPECT_FALSE(holdsAsWord(line, secret)) << "logged: " << line;
        }
    }

    void settle() {
        for (int round = 0; round < 3; ++round) main->sync([] {});
        WexFoundation::DiskLog::flush();
    }

    // A device on the fake that the service already knows, whose Pair runs `steps`.
    std::string addDevice(const std::string& address, const std::vector<std::string>& steps) {
        const auto path = fake.addDevice(address, "Keyboard");
        if (!steps.empty()) fake.scriptPairing(path, steps);
        EXPECT_TRUE(bluez->waitUntilCurrent(10s));
        return path;
    }
    std::shared_ptr<WexClassic::BluetoothPairingClient> pairingClient() {
        clients.push_back(WexClassic::BluetoothPairingClient::make(false, classic));
        return clients.back();
    }
    // Pairs the address through a pairing client of its own; the reports up to the outcome.
    std::vector<std::string> pair(const std::string& address, const std::shared_ptr<OnBluezPairingDelegate>& delegate) {
        pairingClient()->pair(WexFoundation::WCBluetoothAddress(address), delegate);
        return delegate->untilOutcome();
    }
    bool paired(const std::string& path) {
        const auto all = peers->peers();
        return std::any_of(all.begin(), all.end(), [&](const auto& peer) { return peer.path == path && peer.paired; });
    }

    // First: it hears every line of the test, the teardown's included.
    WexTesting::LogLines log{[this] { settle(); }};
    BluezFake fake;
    platform::dispatch::ManualClock mainClock;
    std::shared_ptr<platform::dispatch::DispatchQueue> main =
        std::make_shared<platform::dispatch::DispatchQueue>("main", platform::dispatch::QueueOptions{.clock = &mainClock});
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope =
        platform::dispatch::mainQueueInstance().install(main);
    // The pairing's and the search's bounds never run out on their own here.
    platform::dispatch::ManualClock timerClock;
    const platform::xpc::BusServiceAddress service = platform::xpc::BusServiceAddress::xpcService("org.wexlo.Wexlo.PairingOnBluezTest");
    std::shared_ptr<platform::xpc::LoopbackBus> bus = platform::xpc::LoopbackBus::create();
    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> groupDefaults =
        platform::defaults::Defaults::open(WexFoundation::wexloAppGroupIdentifier(), folder.path() / "Preferences");
    std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez;
    std::shared_ptr<platform::bluetooth::classic::BluezClassicPeerBackend> peers;
    std::shared_ptr<ClassicPeerAgentTesting::ScriptedIntegration> integration;
    std::shared_ptr<ClassicPeerAgent::BTClassicXPCServer> server;
    std::shared_ptr<WexClassic::BluetoothClassicClient> classic;
    std::vector<std::shared_ptr<WexClassic::BluetoothPairingClient>> clients;
    // PINs, passkeys and compared values no log line may hold.
    std::vector<std::string> secrets;
};

TEST_F(ClassicPairingOnBluez, TheDelegateDecidesANumericComparison) {
    struct Case {
        const char* address;
        bool accepts;
        std::string outcome;
        std::string pairEnd; // the fake's last line about Pair
    };
    const std::vector<Case> cases = {
        {"60:00:00:00:00:01", true, "finished 60:00:00:00:00:01", "Pair ok"},
        {"60:00:00:00:00:02", false, "failed Pairing failed with error code 7.",
         "Pair org.bluez.Error.AuthenticationRejected"},
    };
    secrets = {"486213"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto device = addDevice(c.address, {"confirm 486213"});
        const auto delegate = std::make_shared<OnBluezPairingDelegate>(c.accepts);
        EXPECT_EQ(pair(c.address, delegate), (std::vector<std::string>{"confirm 486213", c.outcome}));
        const auto pairLog = fake.pairLog(device);
        ASSERT_FALSE(pairLog.empty());
        EXPECT_EQ(pairLog.back(), c.pairEnd);
        if (c.accepts) {
            EXPECT_TRUE(BluezFake::eventually([&] { return paired(device); }));
        } else {
            EXPECT_FALSE(paired(device));
        }
    }
    EXPECT_TRUE(fake.calls("/org/bluez", "RequestDefaultAgent").empty());
}

// A PIN the service makes reaches both the device and the user; a passkey the
// device shows reaches the user as six digits.
TEST_F(ClassicPairingOnBluez, PinCodesAndShownPasskeysReachTheDelegate) {
    const auto keyboard = addDevice("60:00:00:00:00:03", {"pin"});
    const auto delegate = std::make_shared<OnBluezPairingDelegate>();
    const auto reports = pair("60:00:00:00:00:03", delegate);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], "finished 60:00:00:00:00:03");
    const auto pin = reports[0].substr(reports[0].find(' ') + 1);
    EXPECT_EQ(reports[0], "pin " + pin);
    EXPECT_TRUE(pin.size() == 4 && std::all_of(pin.begin(), pin.end(), ::isdigit)) << pin;
    EXPECT_EQ(fake.pairLog(keyboard), (std::vector<std::string>{"RequestPinCode ok " + pin, "Pair ok"}));

    addDevice("60:00:00:00:00:04", {"passkey 4821 0", "passkey 4821 1"});
    const auto typing = std::make_shared<OnBluezPairingDelegate>();
    EXPECT_EQ(pair("60:00:00:00:00:04", typing),
              (std::vector<std::string>{"pin 004821", "finished 60:00:00:00:00:04"}));

    secrets = {pin, "004821", "4821"};
    EXPECT_TRUE(log.contains("Pin code: <private>")) << "the session's lines are heard";
}

TEST_F(ClassicPairingOnBluez, ADeviceHeardWhileSearchingReachesTheDelegate) {
    const auto delegate = std::make_shared<OnBluezPairingDelegate>();
    const auto client = pairingClient();
    client->activate(delegate, true);
    ASSERT_TRUE(BluezFake::eventually([&] { return fake.discoveryClients().size() == 1; }));
    addDevice("60:00:00:00:00:05", {});
    const auto reports = delegate->events.waitFor(1);
    EXPECT_EQ(reports, std::vector<std::string>{"found 60:00:00:00:00:05"});
    client->invalidateAndWait();
    EXPECT_TRUE(BluezFake::eventually([&] { return fake.discoveryClients().empty(); })) << "the search ended with the session";
}

} // namespace
