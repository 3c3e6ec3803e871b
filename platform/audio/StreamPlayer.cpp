/*
 * Provides the process-wide stream player: the shared audio system when it can also play streams,
 * otherwise a player whose play() always returns null.
 */
#include "platform/audio/StreamPlayer.hpp"

#include "platform/audio/AudioObjectSystem.hpp"

namespace platform::audio {

namespace {

class NoStreamPlayer final : public StreamPlayer {
public:
    std::unique_ptr<PlaybackStream> play(const PCMSound&) override { return nullptr; }
};

} // namespace

WexBase::SharedInstance<StreamPlayer>& StreamPlayer::sharedInstance() {
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static auto* instance = new WexBase::SharedInstance<StreamPlayer>([]() -> std::shared_ptr<StreamPlayer> {
        if (auto player = std::dynamic_pointer_cast<StreamPlayer>(AudioObjectSystem::shared())) return player;
        return std::make_shared<NoStreamPlayer>();
    });
    return *instance;
}

std::shared_ptr<StreamPlayer> StreamPlayer::shared() { return sharedInstance().get(); }

} // namespace platform::audio
