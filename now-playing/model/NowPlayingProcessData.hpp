#pragma once

// The payload that carries a now-playing process. Its archive: "pid"
// (integer), "bundleIdentifier" (the display identifier: the parent
// application's when there is one), "clientBundleIdentifier",
// "parentAppBundleIdentifier" (when present), "name", "visibility" (raw value,
// when set), "tintColor" (the colour's keyed form, when present).
//
// Reading prefers "clientBundleIdentifier" and falls back to
// "bundleIdentifier"; without both, or without "name", there is no payload.
// A visibility number that names none, or a colour that does not read, is
// absent. Compares with isEqualToProcessData() only; copies are C++ copies.

#include "now-playing/model/NowPlayingProcessVisibility.hpp"

#include "WexFoundation/Coding/Color.hpp"
#include "platform/xpc/XPCObject.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace WexNowPlaying {

class NowPlayingProcessData {
public:
    // visibility: 1 always, 2 background, 3 never; any other number leaves it absent.
    NowPlayingProcessData(std::int32_t pid, std::string bundleIdentifier,
                          std::optional<std::string> parentAppBundleIdentifier, std::string name,
                          std::int64_t visibility, std::optional<WexFoundation::Color> tintColor);

    std::int32_t pid;
    std::string clientBundleIdentifier;
    std::optional<std::string> parentAppBundleIdentifier;
    std::string name;
    std::optional<NowPlayingProcessVisibility> visibility;
    std::optional<WexFoundation::Color> tintColor;

    const std::string& bundleIdentifier() const { return clientBundleIdentifier; }
    // The parent application's identifier when present, else the client's.
    const std::string& displayBundleIdentifier() const;

    // "<name> (<pid> <parent> via <client>, visibility: <text>)", or without
    // " via" part "<name> (<pid> <client>, visibility: <text>)".
    std::string description() const;
    // True when other is given and all six values are equal.
    bool isEqualToProcessData(const NowPlayingProcessData* other) const;

    platform::xpc::XPCObject toXPC() const;
    static std::optional<NowPlayingProcessData> fromXPC(const platform::xpc::XPCObject& archive);
};

} // namespace WexNowPlaying
