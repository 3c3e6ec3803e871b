#pragma once

// The model of the media launcher: one published NowPlayingLauncherState
// joining the app provider's media applications, the music-library
// permission and the recently played content, which is kept in the app-group
// defaults ("NowPlayingRecents") so that the last list shows at once.
//
// GUARANTEES
// - Construction publishes the cached list, then the permission, then the
//   provider's loading flag; the provider's lists arrive on the main queue,
//   so right after construction the application lists are empty.
// - launcherState is assigned on the main queue (construction aside, which
//   happens on the thread that makes the controller).
// - A load request while a load runs joins it; the running load's slot is
//   touched on the main queue only. Nothing loads while the permission is not
//   authorized or the music queue is not supported (as on MPRIS); the
//   published list then stays the cached one.
// - fetchLauncherState(completion) calls completion once, on the main queue,
//   with the first state whose isLoadingApps is false.
// - On this system there is no music library: the permission reads
//   restricted, shown as denied.
//
//   auto launcher = NowPlayingContentController::make({.isDovezMusicSupported = controller.isDovezMusicSupported()});
//   launcher->fetchLauncherState([](const NowPlayingLauncherState& state) { show(state); });

#include "now-playing/launcher/NowPlayingAppProvider.hpp"
#include "now-playing/launcher/NowPlayingLauncherState.hpp"

#include "WexFoundation/Concurrency/Published.hpp"
#include "WexFoundation/Concurrency/Task.hpp"

#include "WexBase/Cancellable.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace WexNowPlaying {

class MusicLibrary;

class NowPlayingContentController : public std::enable_shared_from_this<NowPlayingContentController> {
public:
    struct Options {
        // The cache's store; wexloGroupDefaults() when null.
        std::shared_ptr<platform::defaults::Defaults> defaults{};
        // Makes the app provider at construction; NowPlayingAppProvider::make
        // with the defaults above when empty.
        std::function<std::shared_ptr<NowPlayingAppProvider>()> makeAppProvider{};
        // UnavailableMusicLibrary when null.
        std::shared_ptr<MusicLibrary> musicLibrary{};
        // The now-playing controller's isDovezMusicSupported(); required.
        std::optional<bool> isDovezMusicSupported{};
    };

    static inline const std::string recentsDefaultsKey = "NowPlayingRecents";
    static constexpr int recentlyPlayedLimit = 6;

    // Throws std::invalid_argument without isDovezMusicSupported.
    static std::shared_ptr<NowPlayingContentController> make(Options options);

    NowPlayingLauncherState launcherState() const { return launcherState_.value(); }
    // The current state for a new subscriber, then every assignment.
    WexFoundation::Publisher<NowPlayingLauncherState> launcherStatePublisher() const {
        return launcherState_.publisher();
    }
    std::vector<NowPlayingAppRecord> knownApps() const { return launcherState().knownApps; }
    bool hasMusicAuthorization() const;
    bool userDeniedMusicAuthorization() const;

    void registerApp(const NowPlayingProcessInfo& process);
    // Opens the application (NowPlayingAppProvider::launch, which throws its
    // failure); blocks until the workspace answers: off the main queue.
    void launch(const NowPlayingAppRecord& record);
    // Reads the library's permission into the state (on the main queue).
    void refreshMusicAuthorization();
    // Asks the user, then refreshes the permission. Blocks: off the main queue.
    void requestAuthorization();
    // Starts a load of the recently played list and returns, or waits for the
    // one running (except on the main queue, where it returns at once).
    void loadRecentlyPlayedItems();
    void fetchLauncherState(std::function<void(const NowPlayingLauncherState&)> completion);
    // The same, waiting for the state: call it off the main queue.
    NowPlayingLauncherState fetchLauncherState();

private:
    struct Private {};

public:
    NowPlayingContentController(Private, Options options);

private:
    struct LoadSlot {
        std::uint64_t generation = 0;
        WexFoundation::Task<void> task;
    };

    void assign(const std::function<void(NowPlayingLauncherState&)>& change);
    void start();
    void load(std::uint64_t generation, std::stop_token stop);
    // Empties the slot when it still holds that load (on the main queue).
    void finishLoad(std::uint64_t generation);

    Options options_;
    std::shared_ptr<NowPlayingAppProvider> appProvider_;
    WexFoundation::Published<NowPlayingLauncherState> launcherState_{};
    std::vector<WexBase::Cancellable> cancellables_;
    // Main queue only.
    std::optional<LoadSlot> loadRecentsTask_;
    std::uint64_t loadGeneration_ = 0;
};

} // namespace WexNowPlaying
