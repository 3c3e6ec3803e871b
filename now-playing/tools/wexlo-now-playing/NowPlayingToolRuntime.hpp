#pragma once

// What wexlo-now-playing runs, built in this order from its Options and owned
// here:
//   0. the bridge's defaults: a suite of the tool's own in a fresh folder of
//      the runtime directory, removed at stop, so that a diagnostic run
//      leaves the user's settings as they were; the standard defaults when
//      asked for;
//   1. the MPRIS backend on the session bus (none without one), with its bus loop;
//   2. the now-playing controller over it, for the runtime's life;
//   with center, on top of those:
//   3. the PlaybackRelay client (not connected until the center activates);
//   4. the media launcher's model;
//   5. the now-playing center, counting as the helper so that its event
//      stream runs.
// The caller sets its callbacks, then start()s.
//
// GUARANTEES
// - stop() (and the destructor) first ends every delivery: the center's
//   subscriptions and scheduler, the relay client's connection, the
//   main-queue work already posted, the controller's origin queues, and
//   last the backend's bus loop, which it joins. Then the services go in
//   reverse order of construction. After it nothing of the runtime runs on
//   any thread, so main may return and let exit() run.
// - stop() runs once; later calls do nothing. Call it off the main queue.
//
//   NowPlayingToolRuntime runtime({.center = false});
//   runtime.controller().setPlaybackStateChanged(print);
//   runtime.start();
//   exitRequest.wait();
//   runtime.stop();

#include "now-playing/bridge/InstalledNowPlayingController.hpp"
#include "WexFoundation/Concurrency/RuntimeThreads.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace WexNowPlaying {

class NowPlayingCenter;
class NowPlayingContentController;
class PlaybackRelayClient;

class NowPlayingToolRuntime {
public:
    struct Options {
        // Runs the now-playing center on the PlaybackRelay service as well.
        bool center = false;
        // Keeps the bridge's switches and memory in the standard defaults.
        bool standardDefaults = false;
    };

    // Throws std::runtime_error when the tool's own suite cannot be made.
    explicit NowPlayingToolRuntime(Options options);
    ~NowPlayingToolRuntime();
    NowPlayingToolRuntime(const NowPlayingToolRuntime&) = delete;
    NowPlayingToolRuntime& operator=(const NowPlayingToolRuntime&) = delete;

    NowPlayingController& controller() { return bridge_.controller(); }
    // Null without Options::center.
    const std::shared_ptr<NowPlayingCenter>& center() const { return center_; }

    // Bridge: activates the controller. Center: activates the center; call it
    // on the main queue then (the controller stays idle: the center only
    // asks it whether Music is supported).
    void start();
    // True when everything the runtime ran has ended (see
    // InstalledNowPlayingController::stop()); main may then return.
    [[nodiscard]] bool stop();

private:
    // Made first, stopped last: the threads the services share, the task pool among them.
    WexFoundation::RuntimeThreads threads_;
    std::filesystem::path ownSuiteFolder_; // empty with the standard defaults
    std::shared_ptr<platform::defaults::Defaults> ownSuite_;
    InstalledNowPlayingController bridge_;
    std::shared_ptr<PlaybackRelayClient> relayClient_;
    std::shared_ptr<NowPlayingContentController> contentController_;
    std::shared_ptr<NowPlayingCenter> center_;
    bool stopped_ = false;
};

} // namespace WexNowPlaying
