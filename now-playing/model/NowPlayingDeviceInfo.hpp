#pragma once

// The device behind a now-playing origin, as the client side keeps it. Made
// from its payload only (make()); identity is `id`.

#include "now-playing/model/NowPlayingDeviceClass.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace WexNowPlaying {

class NowPlayingDeviceData;

struct NowPlayingDeviceInfo {
    std::string id;
    std::optional<std::string> groupID;
    std::optional<std::string> stereoPairID;
    std::string name;
    std::optional<std::string> groupName;
    NowPlayingDeviceClass deviceClass = NowPlayingDeviceClass::unknown;
    std::string localizedModel;
    std::string model;

    // Field for field; a class number that names no class becomes unknown.
    static NowPlayingDeviceInfo make(const NowPlayingDeviceData& data);

    friend bool operator==(const NowPlayingDeviceInfo&, const NowPlayingDeviceInfo&) = default;
};

} // namespace WexNowPlaying

template <>
struct std::hash<WexNowPlaying::NowPlayingDeviceInfo> {
    std::size_t operator()(const WexNowPlaying::NowPlayingDeviceInfo& device) const noexcept;
};
