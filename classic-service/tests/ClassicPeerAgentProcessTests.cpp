// The ClassicPeerAgent executable as the session bus starts it, over a fake
// bluetoothd on a private system bus, driven by the classic client: the
// device list, connect with its time-out, rename, unpair, Host Swap
// readiness and the events that reach the client; and a copy of the
// executable from outside the installation, which clients refuse.

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexClassic/Protocols/ClassicPeerAgentClient.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "testing/bluez/BluezFake.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/xpc/XPCError.hpp"
#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

using namespace std::chrono_literals;
using WexClassic::BluetoothClassicClient;
using WexFoundation::WCBluetoothAddress;

namespace {

constexpr const char* kDevice1Interface = "org.bluez.Device1";
constexpr const char* kAgentHeadset = "40:00:00:00:00:01";
constexpr const char* kAgentSpeaker = "40:00:00:00:00:02";

// Answers the first value a completion is given.
template <class T>
struct Answer {
    // A promise can't be copied but std::function needs a copyable callable, so the promise sits
    // behind a shared_ptr. The completion holds its own reference, so a late answer still has a
    // live promise to write to.
    std::shared_ptr<std::promise<T>> promise = std::make_shared<std::promise<T>>();
    std::function<void(T)> completion() {
        // Good for one value: a second call would make set_value throw std::future_error.
        return [promise = promise](T value) { promise->set_value(std::move(value)); };
    }
    // Can be called once per Answer, since get_future throws on a second call. A completion that
    // stays silent for 20 seconds gives nullopt, so a comparison with true fails instead of
    // hanging the test.
    std::optional<T> get() {
        auto future = promise->get_future();
        if (future.wait_for(20s) != std::future_status::ready) return std::nullopt;
        return future.get();
    }
};

// The fake bluetoothd comes first: the session bus, and what it starts, inherit its address.
class ClassicPeerAgentProcess : public ::testing::Test {
protected:
    // The bus is built from folder.path(), so folder must stay declared above bus. The two paired
    // devices are added in the body, before a test creates a client and so before the client can
    // ask for the service.
    explicit ClassicPeerAgentProcess(const std::string& serviceDirectory = WEXLO_DBUS_SERVICE_DIRECTORY)
        : bus(folder.path(), serviceDirectory) {
        bluez.addAdapter();
        headset = paired(kAgentHeadset, "Buds", 0x240404);
        speaker = paired(kAgentSpeaker, "Kitchen", 0x240414);
    }
    // The bus is stopped here, in the destructor body, while the fake bluetoothd and the folder
    // still exist; members are destroyed only after the body ends.
    ~ClassicPeerAgentProcess() override { EXPECT_TRUE(bus.stop()); }

    // Adds the device first and then sets Paired and Class on its object path as a property
    // update. The returned path is what later calls use to reach the same fake device.
    std::string paired(const char* address, const std::string& alias, std::uint32_t cod) {
        const auto path = bluez.addDevice(address, alias);
        bluez.update(path, kDevice1Interface, {{"Paired", sdbus::Variant(true)}, {"Class", sdbus::Variant(cod)}});
        return path;
    }
    // Returns once both paired devices are listed, so a test can look them up straight away. The
    // wait is an EXPECT: if it fails, the test is marked failed but still gets its client.
    std::shared_ptr<BluetoothClassicClient> activatedClient() {
        auto client = BluetoothClassicClient::make(WexFoundation::XPCServiceID::bluetoothClassic(),
                                                   {.callDeadline = 10s, .groupDefaults = groupDefaults.get()});
        client->activate();
        EXPECT_TRUE(WexTesting::waitUntil([&] { return client->classicDevices().size() == 2; }));
        return client;
    }

    // The order of these members matters: they are built from top to bottom, and both bus and
    // groupDefaults take their paths from folder.
    WexTesting::BluezFake bluez;
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus;
    // Kept in the temporary folder, so preferences the client stores don't carry over from one
    // test to the next.
    std::shared_ptr<platform::defaults::Defaults> groupDefaults =
        platform::defaults::Defaults::open(WexFoundation::wexloAppGroupIdentifier(), folder.path() / "Preferences");
    std::string headset;
    std::string speaker;
};

// The steps build on each other: the headset is connected, renamed and then unpaired, and the
// speaker is removed in between. The later expectations rely on the names and the order set up
// earlier.
TEST_F(ClassicPeerAgentProcess, ServesTheClassicClientOnDemand) {
    auto client = activatedClient();
    WexTesting::Inbox<std::string> lost;
    client->setDeviceLost([&lost](const WexClassic::BluetoothClassicDevice& device) { lost.push(device.name); });
    const WCBluetoothAddress headsetAddress(kAgentHeadset);
    const WCBluetoothAddress speakerAddress(kAgentSpeaker);
    // One process serves the client: listing the devices started the service a single time.
    EXPECT_EQ(bus.startedProcesses().size(), 1u);

    EXPECT_TRUE(client->connect(headsetAddress, 10));
    // The successful return of connect does not prove that the client's own device list has
    // changed, so the list is polled separately.
    EXPECT_TRUE(WexTesting::waitUntil([&] {
        auto device = client->classicDevice(headsetAddress);
        return device && device->isConnected;
    })) << "the connection reaches the client as an event";

    bluez.replaceMethod(speaker, kDevice1Interface, "Connect", "pass"); // a device that never answers
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(client->connect(speakerAddress, 1));
    // Shows that the refusal came from waiting out the one-second limit and not from an immediate
    // error. The bound is 900 ms rather than a full second to leave some slack.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);

    Answer<bool> renamed;
    // The spaces and the line break around the name must be gone when it comes back as "Living
    // Room".
    client->setName("  Living Room \n", headsetAddress, renamed.completion());
    EXPECT_EQ(renamed.get(), true);
    EXPECT_TRUE(WexTesting::waitUntil([&] {
        auto device = client->classicDevice(headsetAddress);
        return device && device->name == "Living Room";
    }));

    client->ensureDeviceAvailableForAcquisition(speakerAddress);
    EXPECT_EQ(lost.waitFor(1), std::vector<std::string>{"Kitchen"}) << "the paired speaker was removed";

    Answer<bool> unpaired;
    client->unpairDevice(headsetAddress, unpaired.completion());
    EXPECT_EQ(unpaired.get(), true);
    // The inbox keeps its earlier entries, so the list holds both losses in order. The headset is
    // reported under its new name, which shows that the rename reached the record handed to the
    // callback.
    EXPECT_EQ(lost.waitFor(2), (std::vector<std::string>{"Kitchen", "Living Room"}));
}

// A service directory whose classic service is a copy of the executable
// outside the installation.
struct CopiedService {
    CopiedService() {
        std::filesystem::create_directories(folder.path() / "services");
        std::filesystem::copy_file(WEXLO_CLASSIC_PEER_AGENT_EXECUTABLE, folder.path() / "ClassicPeerAgent");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a bus reads the directory.
        std::ofstream(folder.path() / "services" / (WexFoundation::XPCServiceID::bluetoothClassic().name() + ".service"))
            << "[D-BUS Service]\nName=" << WexFoundation::XPCServiceID::bluetoothClassic().name()
            << "\nExec=" << (folder.path() / "ClassicPeerAgent").string() << "\n";
    }
    WexTesting::TemporaryFolder folder;
};

// CopiedService must stay the first base: bases are built in the order listed, and the process
// fixture needs the finished service directory when it starts its bus.
class UnidentifiedClassicPeerAgent : public CopiedService, public ClassicPeerAgentProcess {
protected:
    // Both bases have a member called folder, so the name must be qualified.
    UnidentifiedClassicPeerAgent() : ClassicPeerAgentProcess((CopiedService::folder.path() / "services").string()) {}
};

TEST_F(UnidentifiedClassicPeerAgent, IsRefusedByItsClients) {
    WexClassic::ClassicPeerAgentClient client(nullptr, {}, WexFoundation::XPCServiceID::bluetoothClassic());
    client.setCallTimeout(10s);
    // Connecting and the first call share one block, so the test passes whichever of the two
    // reports the refusal.
    EXPECT_THROW(
        {
            client.connect();
            (void)client.fetchBluetoothDevices();
        },
        platform::xpc::XPCError);
}

} // namespace
