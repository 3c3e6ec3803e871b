#pragma once

// What the classic client passes on of the service's device messages:
// - BluetoothClassicClientEvent: the notifications of its private centre; the
//   raw text is the notification's name.
// - BluetoothClassicClientStreamEvent: the values of its event streams. The
//   service's lost device (deviceLostWith:) is deviceRemoved here.

#include "WexClassic/Device/BluetoothClassicDevice.hpp"
#include "WexFoundation/Records/EnumTable.hpp"

#include <variant>

namespace WexClassic {

enum class BluetoothClassicClientEvent {
    deviceNameChanged,
    devicePaired,
    deviceUnpaired,
    deviceConnected,
    deviceDisconnected,
    connectedDeviceDiscovered,
};

class BluetoothClassicClientStreamEvent {
public:
    enum class Kind { deviceFound, deviceChanged, deviceRemoved, deviceConnected, deviceDisconnected };

    static BluetoothClassicClientStreamEvent deviceFound(BluetoothClassicDevice device) {
        return {Kind::deviceFound, std::move(device)};
    }
    static BluetoothClassicClientStreamEvent deviceChanged(BluetoothClassicDevice from, BluetoothClassicDevice to) {
        return {std::move(from), std::move(to)};
    }
    static BluetoothClassicClientStreamEvent deviceRemoved(BluetoothClassicDevice device) {
        return {Kind::deviceRemoved, std::move(device)};
    }
    static BluetoothClassicClientStreamEvent deviceConnected(BluetoothClassicDevice device) {
        return {Kind::deviceConnected, std::move(device)};
    }
    static BluetoothClassicClientStreamEvent deviceDisconnected(BluetoothClassicDevice device) {
        return {Kind::deviceDisconnected, std::move(device)};
    }

    Kind kind() const { return kind_; }
    // The device; for deviceChanged the one after the change.
    const BluetoothClassicDevice& device() const { return device_; }
    // For deviceChanged, the device before the change.
    const std::optional<BluetoothClassicDevice>& previousDevice() const { return previous_; }

    friend bool operator==(const BluetoothClassicClientStreamEvent&, const BluetoothClassicClientStreamEvent&) = default;

private:
    BluetoothClassicClientStreamEvent(Kind kind, BluetoothClassicDevice device) : kind_(kind), device_(std::move(device)) {}
    BluetoothClassicClientStreamEvent(BluetoothClassicDevice from, BluetoothClassicDevice to)
        : kind_(Kind::deviceChanged), device_(std::move(to)), previous_(std::move(from)) {}

    Kind kind_;
    BluetoothClassicDevice device_;
    std::optional<BluetoothClassicDevice> previous_;
};

} // namespace WexClassic

template <>
struct WexFoundation::EnumTraits<WexClassic::BluetoothClassicClientEvent> {
    using E = WexClassic::BluetoothClassicClientEvent;
    static constexpr std::string_view typeName = "BluetoothClassicClient.Event";
    static constexpr EnumCase<E, std::string_view> cases[] = {
        {E::deviceNameChanged, "BluetoothClassicClientDeviceNameChanged", "deviceNameChanged"},
        {E::devicePaired, "BluetoothClassicClientDevicePaired", "devicePaired"},
        {E::deviceUnpaired, "BluetoothClassicClientDeviceUnpaired", "deviceUnpaired"},
        {E::deviceConnected, "BluetoothClassicClientDeviceConnected", "deviceConnected"},
        {E::deviceDisconnected, "BluetoothClassicClientDeviceDisconnected", "deviceDisconnected"},
        {E::connectedDeviceDiscovered, "BluetoothClassicClientConnectedDeviceDiscovered", "connectedDeviceDiscovered"},
    };
};
