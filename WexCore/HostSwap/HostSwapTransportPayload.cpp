#include "WexCore/HostSwap/HostSwapTransportPayload.hpp"

#include "WexCore/HostSwap/HostSwapPeerLimits.hpp"
#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"

namespace WexCore {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

using LodoFoundation::shortID;

} // namespace

std::string HostSwapTransportPayload::description() const {
    return std::visit(Overloaded{
                          [](const HostState& host) { return "hostState(" + shortID(host.device.id) + ", " + host.state.description() + ")"; },
                          [](const DeviceSnapshot& snapshot) {
                              std::string ids;
                              for (const auto& device : snapshot.devices) ids += (ids.empty() ? "" : ", ") + shortID(device.id);
                              return "deviceSnapshot(" + ids + ")";
                          },
                          [](const DeviceEvent& change) {
                              return "deviceEvent(" + std::string(WexFoundation::caseName(change.event)) + ", " + shortID(change.device.id) + ")";
                          },
                      },
                      value_);
}

void HostSwapTransportPayload::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    std::visit(Overloaded{
                   [&](const HostState& host) {
                       auto values = encoder.nestedRecord("hostState");
                       values.encode("device", host.device);
                       values.encode("state", host.state);
                   },
                   [&](const DeviceSnapshot& snapshot) { encoder.nestedRecord("deviceSnapshot").encode("_0", snapshot.devices); },
                   [&](const DeviceEvent& change) {
                       auto values = encoder.nestedRecord("deviceEvent");
                       values.encode("_0", change.event);
                       values.encode("_1", change.device);
                   },
               },
               value_);
}

HostSwapTransportPayload HostSwapTransportPayload::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    WexFoundation::Coding::PathNode node;
    const auto found = decoder.decodeCase({"hostState", "deviceSnapshot", "deviceEvent"}, WexFoundation::Coding::OneKeyRule::caseKeysOnly, node);
    const auto& values = found.values;
    if (found.name == "hostState") {
        auto device = values.decode<HostSwapDeviceRepresentation>("device");
        return hostState(std::move(device), values.decode<HostSwapHostState>("state"));
    }
    if (found.name == "deviceSnapshot") {
        auto devices = values.decode<std::vector<HostSwapDeviceRepresentation>>("_0");
        if (devices.size() > kHostSwapMaxSnapshotDevices) {
            values.throwDataCorrupted("_0", "Snapshot of more than " + std::to_string(kHostSwapMaxSnapshotDevices) + " devices.");
        }
        return deviceSnapshot(std::move(devices));
    }
    const auto event = values.decode<HostSwapDeviceEvent>("_0");
    return deviceEvent(event, values.decode<HostSwapDeviceRepresentation>("_1"));
}

} // namespace WexCore
