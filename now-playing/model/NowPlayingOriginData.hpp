#pragma once

// The payload that carries a now-playing origin: "id" (integer), "name"
// (text), "isLocal" (Boolean), "device" (the device payload's archive).
// Reading never fails: a missing key reads as 0, no name, false or no device,
// and a device archive that does not read is no device.
//
// Compares with isEqualToProcessData() only (the name the comparison bears on
// every payload of origins and processes).

#include "now-playing/model/NowPlayingDeviceData.hpp"

#include "platform/xpc/XPCObject.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace WexNowPlaying {

class NowPlayingOriginData {
public:
    NowPlayingOriginData(std::int64_t id, std::optional<std::string> name, bool isLocal,
                         std::optional<NowPlayingDeviceData> device);

    std::int64_t id;
    std::optional<std::string> name;
    bool isLocal;
    std::optional<NowPlayingDeviceData> device;

    // "<name> (<id>)", "<nil>" for no name.
    std::string description() const;
    // True when other is given, ids, names and flags are equal, and this
    // payload has a device equal to other's (no device is never equal).
    bool isEqualToProcessData(const NowPlayingOriginData* other) const;

    platform::xpc::XPCObject toXPC() const;
    // Nothing only when the object is no archive.
    static std::optional<NowPlayingOriginData> fromXPC(const platform::xpc::XPCObject& archive);
};

} // namespace WexNowPlaying
