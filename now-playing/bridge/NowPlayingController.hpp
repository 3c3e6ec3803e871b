#pragma once

// The bridge's entry point over the media-remote layer: it keeps one origin
// controller per origin, learns which origins exist and which one is active,
// and hands every change to the callbacks its host sets.
//
// GUARANTEES
// - isSupported() and isDovezMusicSupported() ask the layer's hasFunction
//   once, at construction, and keep the answers. Without a layer (no session
//   bus) both are false. On MPRIS the system playback-queue functions are
//   missing, so isDovezMusicSupported() is false there.
//
//   auto& controller = NowPlayingController::shared();
//   if (controller.isSupported()) controller.activate();

#include "platform/mediaremote/MediaRemote.hpp"

#include <memory>

namespace WexNowPlaying {

class NowPlayingController {
public:
    struct Options {
        // The media-remote layer; the process's MPRIS backend when null (none
        // when there is no session bus).
        std::shared_ptr<platform::mediaremote::MediaRemote> mediaRemote{};
    };

    explicit NowPlayingController(Options options);
    NowPlayingController();
    NowPlayingController(const NowPlayingController&) = delete;
    NowPlayingController& operator=(const NowPlayingController&) = delete;

    // The process's controller on the process's MPRIS backend, made on first use.
    static NowPlayingController& shared();

    // Whether every function the bridge relies on is present.
    bool isSupported() const { return supported_; }
    // Whether the system playback-queue functions are present.
    bool isDovezMusicSupported() const { return dovezMusicSupported_; }

private:
    std::shared_ptr<platform::mediaremote::MediaRemote> mediaRemote_;
    bool supported_ = false;
    bool dovezMusicSupported_ = false;
};

// The process's MPRIS backend, made on first use; null when there is no
// session bus.
std::shared_ptr<platform::mediaremote::MediaRemote> defaultMediaRemote();

} // namespace WexNowPlaying
