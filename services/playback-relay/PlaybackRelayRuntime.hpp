#pragma once

// What PlaybackRelay runs, built in this order from its Options and owned
// here:
//   1. the MPRIS backend on the session bus (none without one), with its bus loop;
//   2. the now-playing controller over it, for the runtime's life;
//   3. the application delegate with the relay: the controller behind the
//      relay's controller seam, served to checked clients on the bus.
//
// GUARANTEES
// - start() runs the delegate's launch on the main queue (the relay then
//   serves); it throws XPCError when the relay cannot serve.
// - stop() (and the destructor) first ends every delivery: the delegate's
//   end and the relay's server on the main queue, the main-queue work
//   already posted, then the controller's origin queues and last the
//   backend's bus loop, which its destruction joins. The services go in
//   reverse order of construction. Once it returns nothing of the runtime
//   runs on any thread. Later calls do nothing; call it off the main queue.
//
//   WexNowPlaying::PlaybackRelayRuntime runtime({.onInvalidated = exitRequest.requester()});
//   runtime.start();
//   exitRequest.wait();
//   runtime.stop();

#include "services/playback-relay/PlaybackRelayAppDelegate.hpp"

#include "now-playing/bridge/InstalledNowPlayingController.hpp"
#include "WexFoundation/Concurrency/RuntimeThreads.hpp"

#include <functional>
#include <memory>

namespace WexNowPlaying {

class PlaybackRelayRuntime {
public:
    struct Options {
        // Told when the relay stops serving (its bus connection was lost).
        std::function<void()> onInvalidated{};
        // Told once no client is left (PlaybackRelay::Options::onIdle).
        std::function<void()> onIdle{};
    };

    explicit PlaybackRelayRuntime(Options options);
    ~PlaybackRelayRuntime();
    PlaybackRelayRuntime(const PlaybackRelayRuntime&) = delete;
    PlaybackRelayRuntime& operator=(const PlaybackRelayRuntime&) = delete;

    void start();
    // True when everything the runtime ran has ended (see
    // InstalledNowPlayingController::stop()); main may then return.
    [[nodiscard]] bool stop();

private:
    // Made first, stopped last: the threads the services share, the task pool among them.
    WexFoundation::RuntimeThreads threads_;
    InstalledNowPlayingController bridge_;
    std::unique_ptr<PlaybackRelayAppDelegate> delegate_;
};

} // namespace WexNowPlaying
