/*
 * Turns the three kinds of payload into a log line and into keyed records, and reads those records
 * back. Each function picks its branch by the variant's alternative or by the case key, testing
 * two kinds and taking the third by elimination. The key strings in encode() and decode() must
 * stay the same, or a written record cannot be read back.
 */
#include "WexCore/HostSwap/HostSwapTransportPayload.hpp"

#include "WexCore/HostSwap/HostSwapPeerLimits.hpp"
#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"

namespace WexCore {


std::string HostSwapTransportPayload::description() const {
    if (const auto* host = std::get_if<HostState>(&value_)) {
        return "hostState(" + LodoFoundation::shortID(host->device.id) + ", " + host->state.description() + ")";
    }
    if (const auto* snapshot = std::get_if<DeviceSnapshot>(&value_)) {
        std::string ids;
        // The separator precedes each id except the first: "A", then ", B". An empty snapshot
        // gives "deviceSnapshot()".
        for (const auto& device : snapshot->devices) ids += (ids.empty() ? "" : ", ") + LodoFoundation::shortID(device.id);
        return "deviceSnapshot(" + ids + ")";
    }
    // With the other two kinds ruled out this get succeeds; a fourth alternative without its own
    // branch would throw std::bad_variant_access here.
    const auto& change = std::get<DeviceEvent>(value_);
    return "deviceEvent(" + std::string(WexFoundation::caseName(change.event)) + ", " + LodoFoundation::shortID(change.device.id) + ")";
}

void HostSwapTransportPayload::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    if (const auto* host = std::get_if<HostState>(&value_)) {
        auto values = encoder.nestedRecord("hostState");
        values.encode("device", host->device);
        values.encode("state", host->state);
    } else if (const auto* snapshot = std::get_if<DeviceSnapshot>(&value_)) {
        encoder.nestedRecord("deviceSnapshot").encode("_0", snapshot->devices);
    } else {
        const auto& change = std::get<DeviceEvent>(value_);
        auto values = encoder.nestedRecord("deviceEvent");
        values.encode("_0", change.event);
        values.encode("_1", change.device);
    }
}

HostSwapTransportPayload HostSwapTransportPayload::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    WexFoundation::Coding::PathNode node;
    const auto found = decoder.decodeCase({"hostState", "deviceSnapshot", "deviceEvent"}, WexFoundation::Coding::OneKeyRule::caseKeysOnly, node);
    const auto& values = found.values;
    if (found.name == "hostState") {
        // Decoded in its own statement because the order of function arguments is unspecified;
        // this way the device is read before the state.
        auto device = values.decode<HostSwapDeviceRepresentation>("device");
        return hostState(std::move(device), values.decode<HostSwapHostState>("state"));
    }
    if (found.name == "deviceSnapshot") {
        auto devices = values.decode<std::vector<HostSwapDeviceRepresentation>>("_0");
        // Checked on the decoded list: 256 devices pass, 257 are refused.
        if (devices.size() > kHostSwapMaxSnapshotDevices) {
            values.throwDataCorrupted("_0", "Snapshot of more than " + std::to_string(kHostSwapMaxSnapshotDevices) + " devices.");
        }
        return deviceSnapshot(std::move(devices));
    }
    // Reached by elimination, so a name added to the list above needs its own branch before this
    // point.
    const auto event = values.decode<HostSwapDeviceEvent>("_0");
    return deviceEvent(event, values.decode<HostSwapDeviceRepresentation>("_1"));
}

} // namespace WexCore
