#include "audio/Router/UserInitiatedOutputVolumeChange.hpp"

#include <fmt/format.h>

namespace WexAudio {

std::string UserInitiatedOutputVolumeChange::description() const {
    // fmt writes a float in the shortest form that reads back as the same float.
    if (const auto* up = std::get_if<Increase>(&value)) return fmt::format("increase({})", up->step);
    if (const auto* down = std::get_if<Decrease>(&value)) return fmt::format("decrease({})", down->step);
    return "toggleMute";
}

} // namespace WexAudio
