/*
 * Packs a media origin into an XPC dictionary, with its device nested as a dictionary of its own,
 * and reads it back. Reading is more lenient than for the device: only an archive without readable
 * entries is refused, and the name and device may be absent.
 */
#include "now-playing/model/NowPlayingOriginData.hpp"

#include "now-playing/model/PayloadCoding.hpp"

namespace WexNowPlaying {

using platform::xpc::XPCObject;

NowPlayingOriginData::NowPlayingOriginData(std::int64_t id, std::optional<std::string> name, bool isLocal,
                                           std::optional<NowPlayingDeviceData> device)
    : id(id), name(std::move(name)), isLocal(isLocal), device(std::move(device)) {}

std::string NowPlayingOriginData::description() const {
    // An origin 7 without a name reads "<nil> (7)".
    return name.value_or("<nil>") + " (" + std::to_string(id) + ")";
}

bool NowPlayingOriginData::isEqualToProcessData(const NowPlayingOriginData* other) const {
    if (other == nullptr || id != other->id || name != other->name || isLocal != other->isLocal) return false;
    return device && device->isEqualToDeviceData(other->device ? &*other->device : nullptr);
}

XPCObject NowPlayingOriginData::toXPC() const {
    XPCObject::Dictionary archive{{"id", XPCObject::int64(id)}, {"isLocal", XPCObject::boolean(isLocal)}};
    payload::setText(archive, "name", name);
    // Without a device the key is left out, and fromXPC() tests for exactly that.
    if (device) archive.emplace("device", device->toXPC());
    return XPCObject::dictionary(std::move(archive));
}

std::optional<NowPlayingOriginData> NowPlayingOriginData::fromXPC(const XPCObject& archive) {
    const auto* entries = payload::entries(archive);
    if (!entries) return std::nullopt;
    std::optional<NowPlayingDeviceData> device;
    // A device that cannot be read leaves the origin without one instead of rejecting the whole
    // origin.
    if (payload::contains(*entries, "device")) device = NowPlayingDeviceData::fromXPC(entries->at("device"));
    return NowPlayingOriginData(payload::integer(*entries, "id"), payload::text(*entries, "name"),
                                payload::flag(*entries, "isLocal"), std::move(device));
}

} // namespace WexNowPlaying
