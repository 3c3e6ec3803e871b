/*
 * Hashes the item id together with the optional title and artist, the same three fields that
 * equality compares.
 */
#include "now-playing/model/DisplayItemIdentity.hpp"

#include "WexFoundation/Records/Hasher.hpp"

std::size_t std::hash<WexNowPlaying::DisplayItemIdentity>::operator()(
    const WexNowPlaying::DisplayItemIdentity& identity) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(identity.contentItemID, identity.dynamicTitle, identity.dynamicArtist);
    return hasher.finalize();
}
