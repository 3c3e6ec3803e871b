// The classic device scanner over the real classic client, against the
// scripted classic service in a process of its own on a private session bus
// (a paired, connected headphone 10:20:30:40:50:60 and a USB keyboard).

#include "WexCore/Feeds/BluetoothClassicClientAdapters.hpp"
#include "WexCore/Feeds/BluetoothClassicDeviceScanner.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexClassic/Protocols/ClassicPeerAgentClient.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#if defined(WEXLO_CLASSIC_FAKE_SERVICE_NAME)

using namespace std::chrono_literals;

namespace {

const WexFoundation::WCBluetoothAddress kServiceHeadset(WexBase::Data{0x10, 0x20, 0x30, 0x40, 0x50, 0x60});

class ClassicClientScanner : public ::testing::Test {
protected:
    ClassicClientScanner() : bus(folder.path(), WEXLO_DBUS_SERVICE_DIRECTORY) {
        scanner->setDeviceFound([this](const auto& device) { reports.push("found " + device.id.substr(0, 2)); });
        scanner->setDeviceLost([this](const auto& device) { reports.push("lost " + device.id.substr(0, 2)); });
        scanner->setDeviceChanged([this](const auto&, const auto& device) { reports.push("changed " + device.id.substr(0, 2)); });
    }
    ~ClassicClientScanner() override {
        scanner->stop();
        platform::dispatch::mainQueue().sync([] {});
        scanner.reset();
        client.reset();
        EXPECT_TRUE(bus.stop());
    }
    // Another connection to the service, to make it push connections.
    WexClassic::ClassicPeerAgentClient scriptingConnection() {
        WexClassic::ClassicPeerAgentClient connection(
            nullptr, {}, platform::xpc::BusServiceAddress::xpcService(WEXLO_CLASSIC_FAKE_SERVICE_NAME));
        connection.setCallTimeout(10s);
        connection.connect();
        return connection;
    }

    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus;
    WexBase::SharedInstance<platform::defaults::Defaults>::ScopedOverride defaults =
        WexFoundation::wexloGroupDefaultsInstance().install(platform::defaults::Defaults::open(
            WexFoundation::wexloAppGroupIdentifier(), folder.path() / "Preferences"));
    std::shared_ptr<WexClassic::BluetoothClassicClient> client = WexClassic::BluetoothClassicClient::make(
        platform::xpc::BusServiceAddress::xpcService(WEXLO_CLASSIC_FAKE_SERVICE_NAME), {.callDeadline = 10s});
    std::shared_ptr<WexCore::BluetoothClassicDeviceScanner> scanner = WexCore::BluetoothClassicDeviceScanner::make(
        WexCore::BluetoothClassicDeviceScannerClient::forClient(client),
        {.conversion = {.knowledge = std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>(),
                        .headsetKindInference = true}});
    WexTesting::Inbox<std::string> reports;
};

} // namespace

// Found through the service's announcement, lost when it disconnects; a
// restart after the peer came and went while stopped finds it again.
TEST_F(ClassicClientScanner, ReportsTheServicesHeadsetAndFindsItAgainAfterARestart) {
    scanner->start(WexFoundation::DeviceKind::headset);
    EXPECT_EQ(reports.waitFor(1), (std::vector<std::string>{"found 11"}));
    auto script = scriptingConnection();
    ASSERT_TRUE(script.disconnect(kServiceHeadset, 5));
    EXPECT_EQ(reports.waitFor(2), (std::vector<std::string>{"found 11", "lost 11"}));
    ASSERT_TRUE(script.connect(kServiceHeadset, 5));
    EXPECT_EQ(reports.waitFor(3).size(), 3u);

    scanner->stop();
    ASSERT_TRUE(script.disconnect(kServiceHeadset, 5));   // unheard: the scanner is stopped
    scanner->start(WexFoundation::DeviceKind::headset);
    ASSERT_TRUE(script.connect(kServiceHeadset, 5));
    const auto seen = reports.waitFor(4);
    EXPECT_EQ(seen, (std::vector<std::string>{"found 11", "lost 11", "found 11", "found 11"}));
    // The adapter of the discovery road finds the client's devices.
    EXPECT_TRUE(WexCore::makeClassicDeviceClient(client)->classicDevice("11111111-AAAA-BBBB-CCCC-DDDDDDDDDDDD"));
}

#endif
