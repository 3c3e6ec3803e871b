/*
 * Builds one filled record of each kind, with a fresh copy on every call, so a test may change its
 * own freely. The device record is nested in the origin record, and the info record starts from
 * the placeholder. Tests compare against these literal values, so changing one here means changing
 * the expectations too.
 */
#pragma once

// Records with every field set, shared by the now-playing model tests.

#include "now-playing/model/NowPlayingDeviceData.hpp"
#include "now-playing/model/NowPlayingInfo.hpp"
#include "now-playing/model/NowPlayingOriginData.hpp"
#include "now-playing/model/NowPlayingProcessData.hpp"

#include "WexBase/Data.hpp"

#include <cstdint>

namespace WexNowPlaying::testing {

// Bytes that start with the PNG signature, then `size` bytes of `fill`.
inline WexBase::Data pngBytes(std::size_t size = 16, std::uint8_t fill = 7) {
    WexBase::Data bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // size counts the filler alone: the default gives 8 + 16 = 24 bytes.
    bytes.insert(bytes.end(), size, fill);
    return bytes;
}

inline NowPlayingDeviceData fullDeviceData() {
    // Arguments go by position; "Kitchen" is the device's name, "Downstairs" its group's, and 7
    // the HomePod class.
    return NowPlayingDeviceData("DEV-1", "group-1", "pair-1", "Kitchen", "Downstairs", 7, "AudioAccessory5,1",
                                "HomePod mini");
}

inline NowPlayingOriginData fullOriginData() { return NowPlayingOriginData(42, "Kitchen", false, fullDeviceData()); }

inline NowPlayingProcessData fullProcessData() {
    // The client comes before its parent, and both are plain texts, so a swap would compile.
    return NowPlayingProcessData(501, "com.example.player.helper", "com.example.player", "Player", 2,
                                 WexFoundation::Color::displayP3(0.25, 0.5, 0.75, 1));
}

inline NowPlayingInfo fullInfo() {
    // A field not set below keeps its placeholder value.
    NowPlayingInfo info = NowPlayingInfo::placeholder();
    info.id = "item-1";
    // A fixed text, not the digest of the artwork bytes that an update would store.
    info.artworkCacheKey = "key-1";
    info.title = "Episode 12";
    info.album = "Chapter One";
    info.artist = "Host";
    info.artwork.wrappedValue = pngBytes();
    info.artworkData = pngBytes();
    info.genre = "Talk";
    info.storeData = StoreData{1, 2, 3, 4};
    info.mediaType = 1;
    info.mediaSubType = 4;
    // Times agree with each other: started at 100, measured at 130, hence 30 elapsed.
    info.playback = PlaybackData{1200, 30, 0.25f, 1.5f, 100, 130, 1, 3, 2, {}};
    // Each command is stored under its own number; one is enabled with an option, the other
    // disabled without.
    info.playback.commands.emplace(MRCommand::skipForward, NowPlayingCommand::skipForward(30));
    info.playback.commands.emplace(MRCommand::pause, NowPlayingCommand::pause().disabled(true));
    info.details = DetailedInfo{DetailedInfo::Podcast{"https://example.com/e12.mp3", "https://example.com/feed"}};
    info.isAlwaysLive = true;
    info.podcastChapterTitle = "Chapter One";
    info.isLiked = true;
    return info;
}

} // namespace WexNowPlaying::testing
