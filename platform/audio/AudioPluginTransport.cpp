#include "platform/audio/AudioPluginTransport.hpp"

#include "platform/audio/BluezAudioPluginTransport.hpp"

namespace platform::audio {

std::shared_ptr<AudioPluginTransport> AudioPluginTransport::shared() { return sharedInstance().get(); }

WexBase::SharedInstance<AudioPluginTransport>& AudioPluginTransport::sharedInstance() {
    static auto* instance = new WexBase::SharedInstance<AudioPluginTransport>(
        [] { return std::make_shared<BluezAudioPluginTransport>(BluezAudioPluginTransport::Options{}); });
    return *instance;
}

} // namespace platform::audio
