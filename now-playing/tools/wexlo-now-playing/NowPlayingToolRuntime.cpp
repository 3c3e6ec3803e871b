/*
 * Builds, starts and stops the services behind the tool: the bridge alone, or the bridge with a
 * center on top. Construction goes from the defaults suite up to the center, and stop() works back
 * from the center to the suite's folder and the threads. Whether center_ is set decides which side
 * start() activates.
 */
#include "now-playing/tools/wexlo-now-playing/NowPlayingToolRuntime.hpp"

#include "now-playing/center/NowPlayingCenter.hpp"
#include "now-playing/center/PlaybackRelayClient.hpp"
#include "now-playing/launcher/NowPlayingContentController.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/MoveItem.hpp"
#include "platform/posix/PosixError.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace WexNowPlaying {

namespace {

constexpr auto kOwnSuite = "wexlo-now-playing";

// A fresh folder (0700) of the runtime directory for the tool's own suite.
std::filesystem::path makeOwnSuiteFolder() {
    const auto parent = platform::paths::runtimeDirectory();
    std::string error;
    // The parent must exist before a unique folder can be made in it; either failure leaves here
    // as std::runtime_error.
    if (!platform::paths::ensureDirectory(parent, &error))
        throw std::runtime_error("cannot make " + parent.string() + ": " + error);
    try {
        return platform::posix::makeUniqueFolder(parent / (std::string(kOwnSuite) + "."));
    } catch (const platform::posix::PosixError& failure) {
        throw std::runtime_error("cannot make a folder in " + parent.string() + ": " + std::strerror(failure.code()));
    }
}

} // namespace

// An empty ownSuiteFolder_ stands for the standard defaults: ownSuite_ then stays null and bridge_
// falls back to them. Members initialize in declaration order, so folder, suite and bridge must
// stay declared in that order.
NowPlayingToolRuntime::NowPlayingToolRuntime(Options options)
    : ownSuiteFolder_(options.standardDefaults ? std::filesystem::path() : makeOwnSuiteFolder()),
      ownSuite_(ownSuiteFolder_.empty() ? nullptr : platform::defaults::Defaults::open(kOwnSuite, ownSuiteFolder_)),
      bridge_(ownSuite_ ? ownSuite_.get() : &platform::defaults::Defaults::standard()) {
    if (!options.center) return;
    const bool musicSupported = bridge_.controller().isDovezMusicSupported();
    relayClient_ = PlaybackRelayClient::make();
    contentController_ = NowPlayingContentController::make({.isDovezMusicSupported = musicSupported});
    center_ = NowPlayingCenter::make({.client = relayClient_,
                                      .contentController = contentController_,
                                      .isRunningInHelper = true,
                                      .isDovezMusicSupported = musicSupported});
}

NowPlayingToolRuntime::~NowPlayingToolRuntime() { (void)stop(); }

void NowPlayingToolRuntime::start() {
    if (center_) {
        center_->activate();
    } else {
        bridge_.controller().activate();
    }
}

bool NowPlayingToolRuntime::stop() {
    if (stopped_) return true;
    stopped_ = true;
    // The center's subscriptions and scheduler end with it, on the queue it
    // works on; what it posted before is drained there too.
    if (center_) platform::dispatch::waitOnMain([this] { center_.reset(); });
    contentController_.reset();
    relayClient_.reset();
    // The empty block is a barrier: waiting for it lets main-queue work posted earlier finish
    // before the bridge stops.
    platform::dispatch::waitOnMain([] {});
    // On false something may still use the suite, so it, its folder and the threads are left in
    // place.
    if (!bridge_.stop()) return false;
    ownSuite_.reset();
    std::error_code ignored;
    if (!ownSuiteFolder_.empty()) std::filesystem::remove_all(ownSuiteFolder_, ignored);
    threads_.stop();
    return true;
}

} // namespace WexNowPlaying
