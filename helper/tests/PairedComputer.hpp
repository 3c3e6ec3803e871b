#pragma once

// The other computer of the helper's Host Swap tests, played in the test's
// process by the product's own channel and exchanges: "HOST-B", named
// "Studio", with a Wake-on-LAN address, in-memory keys paired with the
// helper's preferences, its destinations and its live devices (what it
// shares). Its channel's steps of a transfer go to onTransfer.
//
//   WexloHelperTesting::PairedComputer b(folder, registry, *helperPreferences, helperID);
//   (void)b.store->apply({.feed = headset, .event = found, .devices = {WexloHelperTesting::connectedHeadset(0.8)}});
//   b.start();

#include "WexUI/HostSwap/HostSwapChannel.hpp"
#include "WexUI/HostSwap/HostSwapDeviceExchange.hpp"
#include "WexUI/HostSwap/HostSwapHostStateExchange.hpp"
#include "WexUI/HostSwap/HostSwapRemoteComputer.hpp"
#include "WexUI/TestSupport/FixedHostSwapHostState.hpp"
#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "WexCore/HostSwap/HostSwapDestinationStore.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "platform/defaults/Defaults.hpp"
#include "testing/Inbox.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace WexloHelperTesting {

// A connected headset of the other computer at that battery level.
inline WexFoundation::Device connectedHeadset(double level) {
    WexFoundation::Device device{.kind = WexFoundation::DeviceKind::headset, .id = "HEADSET", .marketingName = "Buds"};
    device.name = "Kim's Buds";
    device.address = WexBase::Data{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    device.isConnectedToHost = true;
    device.batteries = {WexFoundation::Battery(WexFoundation::Battery::Position::main, level,
                                               WexFoundation::Battery::ChargeState::discharging)};
    return device;
}

struct PairedComputer {
    class Host : public WexUI::FixedHostSwapHostState {
    public:
        Host() : FixedHostSwapHostState("HOST-B") {}
        std::vector<std::string> currentWakeOnLANAddresses() const override { return {"02:bb:00:00:00:02"}; }
    } host;
    HostSwapTestSupport::InMemoryHostSwapKeys keys;
    std::shared_ptr<platform::defaults::Defaults> suite;
    WexCore::HostSwapDestinationStore destinations{*suite};
    const std::shared_ptr<WexCore::LiveDevicesStore> store = std::make_shared<WexCore::LiveDevicesStore>();
    WexUI::HostSwapChannel channel;
    WexUI::HostSwapHostStateExchange exchange{channel, host, destinations, {
        .hostDevice = [] { return WexFoundation::Device{.kind = WexFoundation::DeviceKind::host, .id = "HOST-B"}; },
        .displayName = [] { return std::string("Studio"); },
    }};
    WexUI::HostSwapDeviceExchange devices{channel, {.store = store, .hostDeviceID = [] { return std::string("HOST-B"); }}};
    // The peers whose connections opened, in order.
    WexTesting::Inbox<std::string> connected;
    // Set before start(): a transfer's step, and a connection's end.
    std::function<void(const std::string& peer, const WexUI::HostSwapTransferMessage&)> onTransfer;
    std::function<void(const std::string& peer)> onDisconnected;

    // Paired with the helper's preferences, the helper being `helperID`.
    PairedComputer(const std::filesystem::path& folder, std::shared_ptr<platform::mdns::ServiceRegistry> registry,
                   WexCore::SyncedPreferences& helper, const std::string& helperID = "HOST-A")
        : suite(platform::defaults::Defaults::open("groupB", folder)),
          channel(keys, host, {.registry = std::move(registry), .displayName = [] { return std::string("B"); }}) {
        channel.onPeerConnected = [this](const std::string& peer) {
            exchange.peerConnected(peer);
            devices.peerConnected(peer);
            connected.push(peer);
        };
        channel.onMessage = [this](const std::string& peer, const WexUI::HostSwapChannelMessage& m) {
            if (m.transfer) {
                if (onTransfer) onTransfer(peer, *m.transfer);
                return;
            }
            exchange.received(peer, m);
            devices.received(peer, m);
        };
        channel.onPeerDisconnected = [this](const std::string& peer) {
            if (onDisconnected) onDisconnected(peer);
        };
        keys.addPairedKey(helperID, *helper.ensureSharedMultiHostKey());
        helper.addPairedKey("HOST-B", *keys.ensureSharedMultiHostKey());
    }
    ~PairedComputer() {
        channel.invalidate();
        devices.invalidate();
    }
    PairedComputer(const PairedComputer&) = delete;
    PairedComputer& operator=(const PairedComputer&) = delete;

    void start() {
        devices.activate();
        channel.activate();
    }
    // The helper's computer as this one shows it.
    std::vector<WexUI::HostSwapRemoteComputer> computers() const {
        return WexUI::HostSwapRemoteComputer::list(destinations.destinations(), channel.connectedPeers(), *store);
    }
};

} // namespace WexloHelperTesting
