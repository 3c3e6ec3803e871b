#pragma once

// What makes two now-playing items show the same displayed item: the item
// id, and for an item without a timeline (live, or no duration and no
// position) its title and artist too.

#include <cstddef>
#include <optional>
#include <string>

namespace WexNowPlaying {

struct DisplayItemIdentity {
    std::string contentItemID;
    std::optional<std::string> dynamicTitle;
    std::optional<std::string> dynamicArtist;

    friend bool operator==(const DisplayItemIdentity&, const DisplayItemIdentity&) = default;
};

} // namespace WexNowPlaying

template <>
struct std::hash<WexNowPlaying::DisplayItemIdentity> {
    std::size_t operator()(const WexNowPlaying::DisplayItemIdentity& identity) const noexcept;
};
