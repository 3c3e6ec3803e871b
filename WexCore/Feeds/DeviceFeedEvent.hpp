#pragma once

// One device event of the three device feeds (headsets, mobile devices,
// classic accessories) as it travels between processes, and its wire form:
// a dictionary {"feed", "event", "devices" (each Device in keyed form as
// binary property-list bytes), "changes", "source"}.
//
// fromWire() checks everything it reads: a malformed message gives nullopt,
// never an exception or a partial event.

#include "WexCore/Discovery/ScanRecords.hpp"
#include "WexCore/Feeds/DeviceEvent.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "platform/xpc/XPCObject.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace WexCore {

enum class DeviceFeedKind { headset, mobile, accessory, nearbyHost /* other computers' devices (Host Swap) */ };
enum class DeviceEventKind { found, changed, lost };

// "headset", "mobile", "accessory", "nearbyHost"; "found", "changed", "lost".
std::string_view name(DeviceFeedKind feed);
std::string_view name(DeviceEventKind event);
std::optional<DeviceFeedKind> deviceFeedKindNamed(std::string_view text);
std::optional<DeviceEventKind> deviceEventKindNamed(std::string_view text);

struct DeviceFeedEvent {
    DeviceFeedKind feed = DeviceFeedKind::headset;
    DeviceEventKind event = DeviceEventKind::found;
    // found and lost: the device; changed: the previous record, then the new one.
    std::vector<WexFoundation::Device> devices{};
    // The headset feed's changes (changed) and source (found).
    std::optional<DeviceChanges> changes{};
    std::optional<HeadsetScanSource> source{};

    // The device the event is about (the new record of a change).
    const WexFoundation::Device& device() const { return devices.back(); }

    // A feed's event as it travels: what the event carries of source and changes.
    static DeviceFeedEvent from(DeviceFeedKind feed, const DeviceEvent& event);

    platform::xpc::XPCObject toWire() const;
    static std::optional<DeviceFeedEvent> fromWire(const platform::xpc::XPCObject& wire);

    friend bool operator==(const DeviceFeedEvent&, const DeviceFeedEvent&) = default;
};

// A device of one feed, as devices() lists it.
struct FeedDevice {
    DeviceFeedKind feed = DeviceFeedKind::headset;
    WexFoundation::Device device;

    platform::xpc::XPCObject toWire() const;
    static std::optional<FeedDevice> fromWire(const platform::xpc::XPCObject& wire);

    friend bool operator==(const FeedDevice&, const FeedDevice&) = default;
};

// The keyed form of a device as binary property-list bytes, and back (none
// when the bytes are no device).
WexBase::Data deviceWireBytes(const WexFoundation::Device& device);
std::optional<WexFoundation::Device> deviceFromWireBytes(const WexBase::Data& bytes);

} // namespace WexCore
