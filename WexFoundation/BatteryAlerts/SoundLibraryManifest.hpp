#pragma once

// The product's list of alert sounds, as the "Sounds" property list holds it:
// "manifestVersion" and "contentVersion" (integers) and "sounds" (AlertSound
// records), all three required.

#include "WexFoundation/BatteryAlerts/AlertSound.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace WexFoundation {

struct SoundLibraryManifest {
    std::int64_t manifestVersion = 0;
    std::int64_t contentVersion = 0;
    std::vector<AlertSound> sounds;

    void encode(Coding::KeyedEncoder& encoder) const;
    static SoundLibraryManifest decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const SoundLibraryManifest&, const SoundLibraryManifest&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::SoundLibraryManifest> {
    std::size_t operator()(const WexFoundation::SoundLibraryManifest& manifest) const noexcept;
};
