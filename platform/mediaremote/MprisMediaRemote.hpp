#pragma once

// The media-remote layer on MPRIS: the players on the session bus
// (org.mpris.MediaPlayer2.* names) as the clients of one local origin.
//
// GUARANTEES
// - One origin, the local one: id 1, named after the computer; its device
//   has class 9 (Mac) and this application's machine-specific identifier.
// - One client per bus owner of org.mpris.MediaPlayer2.* names (its plain
//   and .instance names are one client; playerctld, a proxy of the others,
//   is left out). The client's bundle identifier is the player's
//   DesktopEntry when that is a valid desktop id, else the name's suffix;
//   its display name is Identity; its process id comes from the bus.
//   The system's client is the last to start playing, else the last to
//   appear.
// - The player's properties are followed through its signals; a signal from
//   a connection that does not own the player's name is dropped.
//   Properties a signal invalidates are read again, at most one read per
//   player and property at a time: an invalidation while one is in flight
//   only marks it, and one more read follows it. Names this layer does not
//   follow are neither read nor kept.
// - Each player's signals come through a match rule of its own. One that
//   sends more than 200 in a tenth of a second is muted: the bus holds its
//   signals back for a pause (1 s, doubling up to 8 s while it floods again
//   as soon as it is heard), after which it is read afresh. So a player that
//   floods costs bounded calls, bytes and time, and the others are followed
//   as usual.
// - A first read of a player that fails (the bus refuses calls past its
//   limit of pending replies, a busy player times out) is tried again after
//   100, 200, 400 and 800 ms while the player stays.
// - A change notification carries the player's playback state, and, when
//   the change kept the track, its item (info without artwork, as
//   MRMediaRemoteRequestNowPlayingPlaybackQueueForPlayerSync would give it
//   less the position read), so that callers need not ask back.
// - The position anchor moves only on Seeked, a change of status, rate or
//   track, or a read Position more than a second off the extrapolation, so
//   an unchanged player reads as an unchanged info dictionary. Nothing polls.
// - Every bus call has its own time-out (reads callTimeout, commands
//   commandTimeout); a player that never answers leaves the caller with an
//   error or the last known state, never a hang.
// - Player texts are cut at 4 KiB (on a character boundary), lists at 64
//   entries, values of unexpected types and non-finite numbers read as absent.
// - Artwork is loaded on a worker of its own (ArtworkLoader), never on the
//   caller's queue.
// - The system playback-queue functions are not there (hasFunction false).
// - When the session bus goes away, one error line is logged and every
//   player is dropped (the now-playing application changes to none); the
//   process stays. Nothing reconnects.
// - A layer destroyed from one of its own bus handlers ends its bus loop and
//   connection only once that handler has returned, after the destructor;
//   awaitDeferredEnds() waits for such ends, so that a program's exit does
//   not take down what the handler still uses.

#include "platform/mediaremote/ArtworkLoader.hpp"
#include "platform/mediaremote/MediaRemote.hpp"

#include "WexBase/Error.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::dispatch {
class NotificationCenter;
}

namespace platform::mediaremote {

class MediaRemoteUnavailable : public WexBase::Error {
public:
    using WexBase::Error::Error;
};

// The local origin's identifier (0 belongs to the container placeholder).
inline constexpr std::int32_t kLocalOriginIdentifier = 1;

// Whether `id` can be a desktop-file id: ^[A-Za-z0-9_][A-Za-z0-9._-]{0,254}$.
bool isValidDesktopID(std::string_view id);

class MprisMediaRemote final : public MediaRemote {
public:
    struct Options {
        // Where notifications go; the process's default centre when null.
        platform::dispatch::NotificationCenter* center = nullptr;
        std::chrono::milliseconds callTimeout{2000};
        std::chrono::milliseconds commandTimeout{5000};
        // Seconds since 2001-01-01; the system clock when empty.
        std::function<double()> now{};
        // Shared with other users of the loader; one of its own when null.
        std::shared_ptr<ArtworkLoader> artwork{};
        // The local origin's name and device; read from this computer when absent.
        std::optional<std::string> computerName{};
        std::optional<MRPairedDevice> localDevice{};
    };

    // Connects to the session bus and starts following its players. Throws
    // MediaRemoteUnavailable when there is no session bus.
    explicit MprisMediaRemote(Options options);
    MprisMediaRemote();
    ~MprisMediaRemote() override;
    MprisMediaRemote(const MprisMediaRemote&) = delete;
    MprisMediaRemote& operator=(const MprisMediaRemote&) = delete;

    // Waits up to bound until every layer destroyed from its own bus thread
    // has ended; true when none is left under way.
    static bool awaitDeferredEnds(std::chrono::milliseconds bound);

    bool hasFunction(std::string_view name) const override;
    void MRMediaRemoteSetWantsOriginChangeNotifications(bool wants) override;
    void MRMediaRemoteSetWantsNowPlayingNotifications(bool wants) override;
    void MRMediaRemoteSetWantsRouteChangeNotifications(bool wants) override;
    void MRMediaRemoteSetWantsVolumeControlNotifications(bool wants) override;
    void MRMediaRemoteSetWantsSupportedCommandsChangedNotifications(bool wants) override;
    void MRMediaRemoteGetAvailableOrigins(Queue queue,
                                          std::function<void(std::vector<MROriginRef>)> completion) override;
    void MRMediaRemoteGetActiveOrigin(Queue queue, std::function<void(bool, MROriginRef)> completion) override;
    void MRMediaRemoteGetDeviceInfo(
        MROriginRef origin, Queue queue,
        std::function<void(const WexBase::Outcome<MRPairedDeviceRef>& answer)> completion) override;
    void MRMediaRemoteGetNowPlayingClientsForOrigin(
        MROriginRef origin, Queue queue,
        std::function<void(const WexBase::Outcome<std::vector<MRNowPlayingClientRef>>& answer)> completion) override;
    void MRMediaRemoteGetNowPlayingClientForOrigin(
        MROriginRef origin, Queue queue,
        std::function<void(const WexBase::Outcome<MRNowPlayingClientRef>& answer)> completion) override;
    void MRMediaRemoteGetPlaybackStateForClient(MROriginRef origin, MRNowPlayingClientRef client, Queue queue,
                                                std::function<void(std::uint32_t)> completion) override;
    void MRMediaRemoteNowPlayingResolvePlayerPath(
        MRPlayerPathRef path, Queue queue,
        std::function<void(const WexBase::Outcome<MRPlayerPathRef>& answer)> completion) override;
    void MRMediaRemoteGetPlaybackStateForPlayer(MRPlayerPathRef path, Queue queue,
                                                std::function<void(std::uint32_t)> completion) override;
    void MRMediaRemoteGetSupportedCommandsForPlayer(
        MRPlayerPathRef path, Queue queue,
        std::function<void(const WexBase::Outcome<std::vector<MRCommandInfoRef>>& answer)> completion) override;
    void MRMediaRemoteRequestNowPlayingPlaybackQueueForPlayerSync(
        MRPlayerPathRef path, MRPlaybackQueueRequestRef request, Queue queue,
        std::function<void(const WexBase::Outcome<MRPlaybackQueueRef>& answer)> completion) override;
    bool MRMediaRemoteSendCommandToPlayer(
        std::uint32_t command, std::optional<WexBase::Value::Dictionary> options, MRPlayerPathRef path,
        std::uint32_t appOptions, Queue queue,
        std::function<void(const WexBase::Outcome<WexBase::Value>& answer)> completion) override;
    void MRMediaRemoteSetSystemAppPlaybackQueue(
        MRSystemAppPlaybackQueueRef playbackQueue, Queue queue,
        std::function<void(const WexBase::Outcome<void>& answer)> completion) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_{};
};

} // namespace platform::mediaremote
