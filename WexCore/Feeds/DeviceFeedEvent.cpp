/*
 * Translates a feed's event into a message of strings, integers and device bytes, and back. from()
 * flattens the DeviceEvent variant into a kind and a list of one or two devices, toWire() writes
 * that out, and fromWire() rebuilds it, refusing the whole message at the first part that does not
 * fit. FeedDevice does the same for a single listed device. Both share the name tables and the
 * device byte form, so a change to either alters what the process at the other end can read.
 */
#include "WexCore/Feeds/DeviceFeedEvent.hpp"

#include "WexCore/Feeds/HeadsetScanSource.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"

#include <array>
#include <exception>
#include <utility>

namespace WexCore {

using platform::xpc::XPCObject;

namespace {

// Read in both directions, by name() when writing and deviceFeedKindNamed() when reading. A kind
// added without a row here would be sent as an empty name and refused on arrival.
constexpr std::array<std::pair<DeviceFeedKind, std::string_view>, 4> kFeedNames{{{DeviceFeedKind::headset, "headset"},
                                                                                {DeviceFeedKind::mobile, "mobile"},
                                                                                {DeviceFeedKind::accessory, "accessory"},
                                                                                {DeviceFeedKind::nearbyHost, "nearbyHost"}}};
constexpr std::array<std::pair<DeviceEventKind, std::string_view>, 3> kEventNames{{
    {DeviceEventKind::found, "found"}, {DeviceEventKind::changed, "changed"}, {DeviceEventKind::lost, "lost"}}};

template <class E, std::size_t N>
std::string_view nameIn(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (const auto& [entry, text] : table) {
        if (entry == value) return text;
    }
    return {};
}

// The match is exact and case-sensitive: "headset" gives its kind, "Headset" gives nullopt.
template <class E, std::size_t N>
std::optional<E> valueIn(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view text) {
    for (const auto& [entry, name] : table) {
        if (name == text) return entry;
    }
    return std::nullopt;
}

// An absent key and an entry that is no string both come back as nullopt, so callers need a single
// check.
std::optional<std::string> stringAt(const XPCObject& wire, const std::string& key) {
    const auto* entry = wire.find(key);
    return entry ? entry->stringValue() : std::nullopt;
}

} // namespace

std::string_view name(DeviceFeedKind feed) { return nameIn(kFeedNames, feed); }
std::string_view name(DeviceEventKind event) { return nameIn(kEventNames, event); }
std::optional<DeviceFeedKind> deviceFeedKindNamed(std::string_view text) { return valueIn(kFeedNames, text); }
std::optional<DeviceEventKind> deviceEventKindNamed(std::string_view text) { return valueIn(kEventNames, text); }

WexBase::Data deviceWireBytes(const WexFoundation::Device& device) {
    return WexFoundation::Coding::toPropertyList(device, WexBase::PropertyListFormat::binary);
}

std::optional<WexFoundation::Device> deviceFromWireBytes(const WexBase::Data& bytes) {
    // Decoding reports bad bytes by throwing. Turning that into nullopt here lets both fromWire()
    // functions keep their promise not to throw for a malformed device.
    try {
        return WexFoundation::Coding::fromPropertyList<WexFoundation::Device>(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

DeviceFeedEvent DeviceFeedEvent::from(DeviceFeedKind feed, const DeviceEvent& event) {
    using E = DeviceEvent;
    if (const auto* found = std::get_if<E::Found>(&event.value)) {
        return {.feed = feed, .event = DeviceEventKind::found, .devices = {found->device}, .source = found->source};
    }
    if (const auto* changed = std::get_if<E::Changed>(&event.value)) {
        // The order is part of the format: device() takes the last element as the current record.
        return {.feed = feed, .event = DeviceEventKind::changed, .devices = {changed->previous, changed->current},
                .changes = changed->changes};
    }
    // Found and Changed are ruled out by now. A new alternative of the variant without its own
    // branch above would make this std::get throw std::bad_variant_access.
    return {.feed = feed, .event = DeviceEventKind::lost, .devices = {std::get<E::Lost>(event.value).device}};
}

XPCObject DeviceFeedEvent::toWire() const {
    XPCObject::Array records;
    for (const auto& device : devices) records.push_back(XPCObject::data(deviceWireBytes(device)));
    XPCObject::Dictionary entries{{"feed", XPCObject::string(name(feed))},
                                  {"event", XPCObject::string(name(event))},
                                  {"devices", XPCObject::array(std::move(records))}};
    if (changes) entries.emplace("changes", XPCObject::int64(changes->rawValue));
    // A source sits in the event itself for a found device, or inside the changes for a changed
    // one. Both travel under the one key "source", the event's own winning if both are set.
    if (const auto scan = source ? source : (changes ? changes->headsetScanSource : std::nullopt)) {
        entries.emplace("source", XPCObject::int64(rawValue(*scan)));
    }
    return XPCObject::dictionary(std::move(entries));
}

std::optional<DeviceFeedEvent> DeviceFeedEvent::fromWire(const XPCObject& wire) {
    const auto feedText = stringAt(wire, "feed");
    const auto eventText = stringAt(wire, "event");
    const auto* records = wire.find("devices");
    if (!feedText || !eventText || !records || !records->arrayElements()) return std::nullopt;
    DeviceFeedEvent event;
    const auto feed = deviceFeedKindNamed(*feedText);
    const auto kind = deviceEventKindNamed(*eventText);
    if (!feed || !kind) return std::nullopt;
    event.feed = *feed;
    event.event = *kind;
    for (const auto& record : *records->arrayElements()) {
        const auto* bytes = record.dataContents();
        auto device = bytes ? deviceFromWireBytes(*bytes) : std::nullopt;
        // One bad record refuses the whole event; skipping it could leave a change with a single
        // device and no way to tell whether it was the previous or the current one.
        if (!device) return std::nullopt;
        event.devices.push_back(std::move(*device));
    }
    // Rules out a "changed" with one record or a "found" with two. It also keeps device() valid on
    // a decoded event, since back() needs a non-empty list.
    if (event.devices.size() != (event.event == DeviceEventKind::changed ? 2u : 1u)) return std::nullopt;
    std::optional<HeadsetScanSource> source;
    // The key may be absent, but once present it must hold a known integer, or the event is
    // refused.
    if (const auto* raw = wire.find("source")) {
        const auto value = raw->int64Value();
        source = value ? headsetScanSourceFromRawValue(*value) : std::nullopt;
        if (!source) return std::nullopt;
    }
    // The presence of "changes" decides where the source belongs, undoing the merge in toWire():
    // inside the changes if there are any, else in the event itself.
    if (const auto* raw = wire.find("changes")) {
        const auto value = raw->int64Value();
        if (!value) return std::nullopt;
        event.changes = DeviceChanges{*value, source};
    } else {
        event.source = source;
    }
    return event;
}

XPCObject FeedDevice::toWire() const {
    return XPCObject::dictionary(
        {{"feed", XPCObject::string(name(feed))}, {"device", XPCObject::data(deviceWireBytes(device))}});
}

std::optional<FeedDevice> FeedDevice::fromWire(const XPCObject& wire) {
    const auto feedText = stringAt(wire, "feed");
    const auto* record = wire.find("device");
    const auto feed = feedText ? deviceFeedKindNamed(*feedText) : std::nullopt;
    const auto* bytes = record ? record->dataContents() : nullptr;
    auto device = bytes ? deviceFromWireBytes(*bytes) : std::nullopt;
    if (!feed || !device) return std::nullopt;
    return FeedDevice{*feed, std::move(*device)};
}

} // namespace WexCore
