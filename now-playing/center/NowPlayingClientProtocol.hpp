#pragma once

// What the now-playing service pushes to each connected client; every
// message is one-way. The client implements it; the service reaches each
// client through NowPlayingClientProxy (PlaybackRelayInterface.hpp).

#include "now-playing/model/MediaRemoteTypes.hpp"
#include "now-playing/model/NowPlayingCommandData.hpp"
#include "now-playing/model/NowPlayingOriginData.hpp"
#include "now-playing/model/NowPlayingProcessData.hpp"

#include "WexBase/Value.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace WexNowPlaying {

class NowPlayingClientProtocol {
public:
    virtual ~NowPlayingClientProtocol() = default;

    virtual void nowPlayingAvailableOriginsChanged(std::vector<NowPlayingOriginData> origins) = 0;
    virtual void nowPlayingActiveOriginChanged(std::int64_t originID) = 0;
    // One origin's now-playing state: its info dictionary, process and
    // supported commands, each absent when the service has none.
    virtual void nowPlayingOriginNowPlayingInfoChanged(NowPlayingOriginData origin,
                                                       std::optional<WexBase::Value::Dictionary> info,
                                                       std::optional<NowPlayingProcessData> processData,
                                                       std::optional<std::vector<NowPlayingCommandData>> supportedCommands) = 0;
    virtual void nowPlayingPlaybackStateChanged(std::int64_t originID, MRPlaybackState state) = 0;
};

} // namespace WexNowPlaying
