/*
 * Gives the text that shows a visibility, or its absence, in descriptions.
 */
#include "now-playing/model/NowPlayingProcessVisibility.hpp"

namespace WexNowPlaying {

std::string_view description(NowPlayingProcessVisibility visibility) {
    switch (visibility) {
    case NowPlayingProcessVisibility::always: return "Always";
    case NowPlayingProcessVisibility::background: return "Background";
    case NowPlayingProcessVisibility::never: return "Never";
    }
    // Reached only by an enum value outside the three cases, such as one made by a cast.
    return "Undefined";
}

std::string_view description(const std::optional<NowPlayingProcessVisibility>& visibility) {
    return visibility ? description(*visibility) : "Undefined";
}

} // namespace WexNowPlaying
