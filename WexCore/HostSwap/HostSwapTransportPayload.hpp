#pragma once

// The envelope of what one computer tells another about its devices: its
// own host state, a snapshot of the devices it shares, or one device's change.
//
// Keyed form: a one-key case record, {"hostState": {"device", "state"}},
// {"deviceSnapshot": {"_0": [...]}} or {"deviceEvent": {"_0": event, "_1":
// device}}; other keys are ignored, but exactly one case key must be present.
// A snapshot over 256 devices is refused.

#include "WexCore/HostSwap/HostSwapDeviceEvent.hpp"
#include "WexCore/HostSwap/HostSwapDeviceRepresentation.hpp"
#include "WexCore/HostSwap/HostSwapHostState.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include <string>
#include <variant>
#include <vector>

namespace WexCore {

class HostSwapTransportPayload {
public:
    struct HostState {
        HostSwapDeviceRepresentation device;
        HostSwapHostState state;
        friend bool operator==(const HostState&, const HostState&) = default;
    };
    struct DeviceSnapshot {
        std::vector<HostSwapDeviceRepresentation> devices;
        friend bool operator==(const DeviceSnapshot&, const DeviceSnapshot&) = default;
    };
    struct DeviceEvent {
        HostSwapDeviceEvent event;
        HostSwapDeviceRepresentation device;
        friend bool operator==(const DeviceEvent&, const DeviceEvent&) = default;
    };
    using Value = std::variant<HostState, DeviceSnapshot, DeviceEvent>;

    HostSwapTransportPayload(Value value) : value_(std::move(value)) {}
    static HostSwapTransportPayload hostState(HostSwapDeviceRepresentation device, HostSwapHostState state) {
        return Value(HostState{std::move(device), std::move(state)});
    }
    static HostSwapTransportPayload deviceSnapshot(std::vector<HostSwapDeviceRepresentation> devices) {
        return Value(DeviceSnapshot{std::move(devices)});
    }
    static HostSwapTransportPayload deviceEvent(HostSwapDeviceEvent event, HostSwapDeviceRepresentation device) {
        return Value(DeviceEvent{event, std::move(device)});
    }

    const Value& value() const { return value_; }

    // One log line naming devices by their short ids only:
    // "hostState(ABCD, User Wake)", "deviceSnapshot(A, B)", "deviceEvent(added, A)".
    std::string description() const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static HostSwapTransportPayload decode(WexFoundation::Coding::KeyedDecoder& decoder);
    // For tests; the payload is only coded and logged otherwise.
    friend bool operator==(const HostSwapTransportPayload&, const HostSwapTransportPayload&) = default;

private:
    Value value_;
};

} // namespace WexCore
