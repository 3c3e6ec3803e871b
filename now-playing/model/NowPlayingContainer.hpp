#pragma once

// The now-playing state of one media origin: the origin, the process that
// plays there and the item, when known. Identity is the origin's id, so a
// list holds one container per origin.

#include "now-playing/model/NowPlayingInfo.hpp"
#include "now-playing/model/NowPlayingOriginInfo.hpp"
#include "now-playing/model/NowPlayingProcessInfo.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace WexNowPlaying {

struct NowPlayingContainer {
    NowPlayingOriginInfo origin;
    std::optional<NowPlayingProcessInfo> process;
    std::optional<NowPlayingInfo> nowPlayingInfo;

    // A container for an origin that does not exist: origin 0, local, named
    // "Placeholder", on an iPhone-class device "Placeholder"; made anew each call.
    static NowPlayingContainer placeholder();

    std::int64_t id() const { return origin.id; }
    const std::string& name() const { return origin.name; }
    // The device's group name when it has one, else the device's name.
    const std::string& displayName() const;
    // "\"<display name>\" (\"<origin name>\" <display bundle id or <no process>>
    // <short item id or <no info>>)"
    std::string description() const;

    friend bool operator==(const NowPlayingContainer&, const NowPlayingContainer&) = default;
};

} // namespace WexNowPlaying

template <>
struct std::hash<WexNowPlaying::NowPlayingContainer> {
    std::size_t operator()(const WexNowPlaying::NowPlayingContainer& container) const noexcept;
};
