/*
 * Makes the request for recently played items fail with a TextError, so a caller can tell a
 * missing library from an empty list.
 */
#include "now-playing/launcher/MusicLibrary.hpp"

#include "WexFoundation/LodoFoundation/TextError.hpp"

namespace WexNowPlaying {

std::vector<RecentlyPlayedMusicItem> UnavailableMusicLibrary::recentlyPlayedItems(int) {
    throw LodoFoundation::TextError("No music library on this system");
}

} // namespace WexNowPlaying
