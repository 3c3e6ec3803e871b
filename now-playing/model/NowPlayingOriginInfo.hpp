#pragma once

// A now-playing origin as the client side keeps it: this computer or a paired
// device, with that device. Identity is `id`. No keyed form.

#include "now-playing/model/NowPlayingDeviceInfo.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace WexNowPlaying {

class NowPlayingOriginData;

struct NowPlayingOriginInfo {
    std::int64_t id = 0;
    bool isLocal = false;
    std::string name;
    NowPlayingDeviceInfo device;

    // Nothing when the payload has no device; a payload without a name takes
    // its device's name.
    static std::optional<NowPlayingOriginInfo> make(const NowPlayingOriginData& data);

    friend bool operator==(const NowPlayingOriginInfo&, const NowPlayingOriginInfo&) = default;
};

} // namespace WexNowPlaying

template <>
struct std::hash<WexNowPlaying::NowPlayingOriginInfo> {
    std::size_t operator()(const WexNowPlaying::NowPlayingOriginInfo& origin) const noexcept;
};
