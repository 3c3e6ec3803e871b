#pragma once
// The volume and mute that a volume observer reports for one device.
// Equal when all four fields are (0 and -0 volumes are equal); hashed by
// route ID, the volume's bits with -0 fed as 0, the mute flag and the
// initial-report flag.
#include <cstdint>
#include <functional>

namespace WexAudio {

struct AudioRouterIOParameters {
    std::uint32_t routeID = 0;
    float volume = 0;
    bool isMuted = false;
    // True for a fresh observer's first report, which carries its start values.
    bool isInitialReport = false;

    static const AudioRouterIOParameters empty;

    friend bool operator==(const AudioRouterIOParameters&, const AudioRouterIOParameters&) = default;
};

inline const AudioRouterIOParameters AudioRouterIOParameters::empty{};

} // namespace WexAudio

template <>
struct std::hash<WexAudio::AudioRouterIOParameters> {
    std::size_t operator()(const WexAudio::AudioRouterIOParameters& parameters) const noexcept;
};
