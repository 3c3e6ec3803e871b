// The wireless state provider end to end: BlueZ (python3-dbusmock's bluez5
// template) and NetworkManager (its networkmanager template) on one private
// system bus, through the real Bluetooth state manager and Wi-Fi layer.

#include "WexCore/Discovery/BluetoothStateManager.hpp"
#include "WexCore/Wireless/WirelessStateProvider.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "testing/bluez/BluezFake.hpp"
#include "platform/bluetooth/le/BluezCentral.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/network/WiFiPower.hpp"
#include "testing/NetworkManagerMock.hpp"

#include <gtest/gtest.h>

namespace WexCore {
namespace {

// The adapter is present and powered before the provider starts, so the first state checked comes
// from reading the services, and the later ones from their change signals.
TEST(WirelessOnBuses, FollowsBlueZAndNetworkManager) {
    WexTesting::BluezFake bluez;
    bluez.addAdapter();
    bluez.setPowered(true);
    WexTesting::NetworkManagerMock networkManager;

    BluetoothStateManager bluetooth({
        .makeBackend = [] {
            return std::static_pointer_cast<platform::bluetooth::le::Central>(
                platform::bluetooth::le::BluezCentral::create(platform::bluetooth::BluezObjectManager::connect()));
        },
        .queue = platform::dispatch::mainQueue(),
        .mayActivate = [] { return true; },
        .isVirtualMachine = [] { return false; },
    });
    WirelessStateProvider provider(platform::network::WiFiPower::make({}), bluetooth,
                                   {.activatesBluetooth = [] { return true; }});
    // Bus signals arrive asynchronously, so this polls until the state matches or the wait gives
    // up. Each read runs on the main queue, where the provider is also activated.
    const auto stateIs = [&](std::uint8_t raw) {
        return WexTesting::waitUntil([&] {
            std::uint8_t now = 0;
            platform::dispatch::mainQueue().sync([&] { now = provider.state().rawValue; });
            return now == raw;
        });
    };
    platform::dispatch::mainQueue().sync([&] { provider.activate(); });
    // Wi-Fi is 0x04 and Bluetooth 0x02, so both on gives 0x06.
    EXPECT_TRUE(stateIs(0x06));

    bluez.setPowered(false);
    EXPECT_TRUE(stateIs(0x04));
    networkManager.setWirelessEnabled(false);
    EXPECT_TRUE(stateIs(0x00));
    platform::dispatch::mainQueue().sync([&] { provider.enableWiFi(); });
    // The request has to travel to NetworkManager and come back as a change. Only the Wi-Fi bit
    // returns, since the adapter is still powered off.
    EXPECT_TRUE(stateIs(0x04));
}

} // namespace
} // namespace WexCore
