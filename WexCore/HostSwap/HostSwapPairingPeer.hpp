#pragma once

// One computer taking part in Host Swap pairing.
//
// Keyed form: "b" build number, "i" id, "n" name, "m" model, then the colour
// code: its integer under "c" when the whole text is a decimal 64-bit
// integer, and always the text under "cs". Reading takes "cs" first, else the
// integer under "c" as decimal text, else none. Texts over 1 KiB are refused.

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace WexCore {

struct HostSwapPairingPeer {
    std::int64_t buildNumber = -1;
    std::string id;
    std::string name;
    std::string model;
    // Absent when the system reports none (always on Linux); absent and
    // empty differ.
    std::optional<std::string> colorCode{};

    // What currentHostPeer reads, replaceable in tests.
    struct Sources {
        // Default: appBuildNumber().
        std::function<std::int64_t()> buildNumber{};
        // Default: ProcessInfo::deviceModel(), empty when the firmware has none.
        std::function<std::string()> model{};
    };
    // This computer's peer record under the given identifier and display
    // name (the current host device's). Linux reports no enclosure colour,
    // so colorCode is absent.
    static HostSwapPairingPeer currentHostPeer(const std::string& id, std::string displayName);
    static HostSwapPairingPeer currentHostPeer(const std::string& id, std::string displayName, Sources sources);

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static HostSwapPairingPeer decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const HostSwapPairingPeer&, const HostSwapPairingPeer&) = default;
};

} // namespace WexCore

template <>
struct std::hash<WexCore::HostSwapPairingPeer> {
    std::size_t operator()(const WexCore::HostSwapPairingPeer& peer) const noexcept;
};
