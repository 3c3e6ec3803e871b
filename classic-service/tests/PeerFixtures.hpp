#pragma once

// Peers as BlueZ describes them and a delegate that records what the wrapper
// tells it, for the classic service's tests.

#include "classic-service/Peers/CBClassicManagerWrapperDelegate.hpp"

#include "platform/bluetooth/BluezRecords.hpp"
#include "testing/Inbox.hpp"

#include <string>

namespace ClassicPeerAgentTesting {

// A paired, disconnected classic peer on hci0 with a headset's class of device.
inline platform::bluetooth::BluezDevice classicPeer(const std::string& address, const std::string& alias = "Buds") {
    platform::bluetooth::BluezDevice peer;
    auto path = address;
    for (auto& c : path) c = c == ':' ? '_' : c;
    peer.path = "/org/bluez/hci0/dev_" + path;
    peer.adapter = "/org/bluez/hci0";
    peer.address = platform::bluetooth::BluetoothAddress::fromString(address);
    peer.name = alias;
    peer.alias = alias;
    peer.paired = true;
    peer.deviceClass = 0x240404; // audio/video, wearable headset
    return peer;
}

// A connected LE peripheral (no class of device), not paired.
inline platform::bluetooth::BluezDevice lePeripheral(const std::string& address, const std::string& name = "Keys") {
    auto peer = classicPeer(address, name);
    peer.deviceClass.reset();
    peer.paired = false;
    peer.connected = true;
    peer.addressType = platform::bluetooth::AddressType::random;
    return peer;
}

inline WexBase::Data bytesOf(const platform::bluetooth::BluezDevice& peer) {
    return WexBase::Data(peer.address->bytes().begin(), peer.address->bytes().end());
}

struct DelegateCall {
    std::string name;
    WexClassic::BluetoothClassicDeviceData device;
};

class RecordingDelegate final : public ClassicPeerAgent::CBClassicManagerWrapperDelegate {
public:
    void classicDeviceConnected(const WexClassic::BluetoothClassicDeviceData& d) override { calls.push({"connected", d}); }
    void classicDeviceDisconnected(const WexClassic::BluetoothClassicDeviceData& d) override {
        calls.push({"disconnected", d});
    }
    void classicDevicePaired(const WexClassic::BluetoothClassicDeviceData& d) override { calls.push({"paired", d}); }
    void classicDeviceUnpaired(const WexClassic::BluetoothClassicDeviceData& d) override { calls.push({"unpaired", d}); }
    void classicDeviceAttributesChanged(const WexClassic::BluetoothClassicDeviceData& d) override {
        calls.push({"changed", d});
    }

    // The call names so far.
    std::vector<std::string> names() {
        std::vector<std::string> result;
        for (const auto& call : calls.values()) result.push_back(call.name);
        return result;
    }

    WexTesting::Inbox<DelegateCall> calls;
};

} // namespace ClassicPeerAgentTesting
