#pragma once

// A now-playing process as the client side keeps it: the application process
// whose playback an origin shows. Identity is the display bundle identifier,
// so an auxiliary process and its application share one.
//
// Keyed form: "pid", "bundleIdentifier" (the display identifier),
// "clientBundleIdentifier", "parentAppBundleIdentifier" (when present),
// "name", "visibility" (raw value, when present), "tintColor" (when present).
// Reading takes "clientBundleIdentifier", else "bundleIdentifier"; "pid" and
// "name" are required; a visibility number naming no case fails the read.

#include "now-playing/model/NowPlayingProcessVisibility.hpp"

#include "WexFoundation/Coding/Color.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::workspace {
class Workspace;
}

namespace WexNowPlaying {

class NowPlayingProcessData;

struct NowPlayingProcessInfo {
    std::int32_t pid = 0;
    std::string clientBundleIdentifier;
    std::optional<std::string> parentAppBundleIdentifier;
    std::string name;
    std::optional<NowPlayingProcessVisibility> visibility;
    std::optional<WexFoundation::Color> tintColor;

    // Field for field.
    static NowPlayingProcessInfo make(const NowPlayingProcessData& data);
    // The settings application's bundle identifier.
    static const std::string& placeholderBundleID();
    // Stands for an application by its identifier alone: pid 0, visibility
    // always, named after the installed application, else the identifier.
    static NowPlayingProcessInfo placeholder(std::string_view bundleID, const platform::workspace::Workspace& workspace);

    // A positive pid that exists (also one we may not signal), else a live
    // process of the display application in `workspace`. Never fails.
    bool isRunning(const platform::workspace::Workspace& workspace) const;

    const std::string& bundleIdentifier() const { return clientBundleIdentifier; }
    // The parent application's identifier when present, else the client's.
    const std::string& displayBundleIdentifier() const;
    const std::string& id() const { return displayBundleIdentifier(); }

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static NowPlayingProcessInfo decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const NowPlayingProcessInfo&, const NowPlayingProcessInfo&) = default;
};

} // namespace WexNowPlaying

template <>
struct std::hash<WexNowPlaying::NowPlayingProcessInfo> {
    std::size_t operator()(const WexNowPlaying::NowPlayingProcessInfo& process) const noexcept;
};
