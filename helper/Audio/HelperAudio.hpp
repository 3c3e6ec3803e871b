#pragma once

// The helper's audio side: the audio system on the sound server (libpulse;
// PipeWire's pulse server works the same) with BlueZ's paired devices as its
// Bluetooth models, the object pool and hub, the audio plug-in client, and
// the audio router over them; and the one-step connection of a headset.
//
// GUARANTEES
// - Made, it builds nothing. activate() (off the main queue, once, after the
//   device feeds have started) builds the audio system and the router and
//   activates the router once the server's devices and default output are
//   loaded (at most Options::serverWait); without a sound server it says one
//   line through Options::say and activates the router once a server's
//   devices are loaded (checked every Options::serverPoll), so that nothing
//   reads the properties of a server that is not there.
//   stop() releases the router and the audio system before the feeds stop;
//   later answers are those of a helper without a router.
// - connect() makes a headset the audio route in one step: one
//   HeadsetConnector process for the attempt (through its client) connects
//   the headset over BlueZ, arbitrates, takes it over and makes its sink the
//   default output; then a route request to the router applies the
//   request's options (listening mode through Options::listeningModes,
//   microphone). It throws the first failure's reason. One asked for
//   before activate() has finished (the helper serves before its audio side
//   runs) waits for it, at most Options::activationWait; without a router
//   it throws that none runs.
// - The reads (the current output route, Spatial Audio) and changes are the
//   router's; any thread unless the router's own rule says otherwise.
// - With Options::inputLockSettings, the audio input lock (HelperInputLock)
//   runs from the router's activation to stop(), over the sound server's
//   default input; inputLockSettingsChanged() has it look again.
//
// - applyVolumeKey() moves the default output by the router's user-initiated
//   change (kVolumeKeyStep a step, the mute key its mute toggle) and answers
//   the level the router then shows (0 while muted).
//
//   HelperAudio audio({.say = say});
//   audio.activate();                        // after the feeds' start
//   audio.connect(address, options);         // blocks; off the main queue
//   audio.stop();                            // before the feeds' stop

#include "helper/Audio/HelperInputLock.hpp"
#include "helper/Scripting/HelperScriptDeviceFacts.hpp"

#include "WexUI/Coordinator/HelperDeviceActions.hpp"
#include "audio/Routes/AudioRoute.hpp"
#include "audio/Routes/AudioRouteRequest.hpp"
#include "audio/SpatialAudio/SpatialAudioState.hpp"
#include "media-key-tap/MediaKeyType.hpp"
#include "platform/audio/PulseAudioObjectSystem.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/DeviceListeningModeController.hpp"
#include "WexFoundation/Device/SpatialAudioSettings.hpp"
#include "WexBase/UnfairLock.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace WexAudio {
class AudioRouter;
class CoreAudioHub;
} // namespace WexAudio

namespace WexloHelper {

// One volume key's step on the router's grid.
inline constexpr float kVolumeKeyStep = 1.0F / 16.0F;

class HelperAudio {
public:
    struct Options {
        // The sound server; empty: libpulse's own choice (PULSE_SERVER, the user's server).
        std::string server{};
        // Status lines; any thread.
        std::function<void(std::string_view)> say = [](std::string_view) {};
        // How long activate() waits for the sound server before it says there is none.
        std::chrono::milliseconds serverWait = std::chrono::seconds(3);
        // How often a helper without a server looks for one after serverWait.
        std::chrono::milliseconds serverPoll = std::chrono::milliseconds(500);
        // How long a connection made before activate() has finished waits for it.
        std::chrono::milliseconds activationWait = std::chrono::seconds(15);
        // Each attempt's headset connection client: default
        // HeadsetConnectorClient::make(address)->connect(); throws the failure.
        std::function<void(const WexFoundation::WCBluetoothAddress&)> connectHeadset{};
        // What sets a headset's listening mode for the router (the classic
        // client), asked for once at activate(); none: route requests' modes
        // fail, which the router ignores.
        std::function<std::shared_ptr<WexFoundation::DeviceListeningModeController>()> listeningModes{};
        // The audio input lock's preferences, read at each change of the
        // default input; none: no input lock runs.
        std::function<HelperInputLock::Settings()> inputLockSettings{};
        // The input lock made this device (its name) the default input again.
        std::function<void(const std::string&)> inputLockRestored = [](const std::string&) {};
    };

    explicit HelperAudio(Options options);
    ~HelperAudio();
    HelperAudio(const HelperAudio&) = delete;
    HelperAudio& operator=(const HelperAudio&) = delete;

    void activate();
    void stop();

    // The router while it runs; null before activate() and after stop().
    std::shared_ptr<WexAudio::AudioRouter> router() const;

    // Blocks until the headset is the route (or the attempt failed).
    void connect(const WexFoundation::WCBluetoothAddress& address, const WexAudio::AudioRouteRequest::Options& options);

    // The router's published current output route; none without a router.
    std::optional<WexAudio::AudioRoute> currentOutputRoute() const;
    std::optional<WexAudio::AudioRoute> currentInputRoute() const;
    std::optional<WexBase::Data> currentOutputRouteAddress() const;
    // The router's settings and its Spatial Audio state; empty and none without a router.
    WexFoundation::SpatialAudioSettings spatialAudioSettings() const;
    std::optional<WexAudio::SpatialAudioState> spatialAudioState() const;
    // Applies the settings to the current output; throws the router's failure, or that none runs.
    void applySpatialAudioSettings(const WexFoundation::SpatialAudioSettings& settings);
    // The output's next Spatial Audio mode in the switch sequence; throws
    // when nothing plays that has one, or the router's failure.
    void toggleSpatialAudioMode();
    // The headset's microphone input to this computer on or off (its input
    // made, or no longer, the default input); throws the router's failure.
    void toggleMicInput(const WexFoundation::WCBluetoothAddress& address);
    // A preference of the audio input lock changed; any thread.
    void inputLockSettingsChanged();
    // A volume-up, volume-down or mute key on the default output: the level
    // it left, for the HUD (also at a limit); none without a router, for
    // another key, or when the router could not apply it. Any thread.
    std::optional<float> applyVolumeKey(KeyInterceptor::MediaKeyType key);

private:
    struct System;
    // The server's devices and default output are there: the router may read them.
    static bool isLoaded(const System& system);
    std::shared_ptr<System> system() const;
    std::shared_ptr<WexAudio::AudioRouter> requireRouter() const;
    // The router once activate() has finished or stop() has run, waiting at most activationWait.
    std::shared_ptr<WexAudio::AudioRouter> awaitRouter() const;
    // Activates the router once the server's devices are loaded, looking again after serverPoll.
    void activateWhenLoaded(std::weak_ptr<System> system);
    // Activates the router and starts the input lock over the server's default input.
    void activateRouter(const std::shared_ptr<System>& system);

    const Options options_;
    mutable WexBase::UnfairLock lock_;
    mutable std::condition_variable_any settled_;
    enum class State { idle, starting, running, stopped };
    State state_ WEX_GUARDED_BY(lock_) = State::idle;
    std::shared_ptr<System> system_ WEX_GUARDED_BY(lock_);
    // The look for a server that came later (activateWhenLoaded).
    const platform::dispatch::DispatchQueue serverQueue_{"HelperAudioServer"};
    platform::dispatch::WorkItem serverCheck_ WEX_GUARDED_BY(lock_){[] {}};
};

// The device actions' one-step headset connection over the audio side:
// connect() on a worker, answering the failure's reason or none.
decltype(WexUI::HelperDeviceActions::Options::connectHeadset) headsetConnection(std::shared_ptr<HelperAudio> audio);

// The router's answers to scripting (current routes, Spatial Audio), read from the audio side.
HelperScriptAudio scriptAudio(std::shared_ptr<HelperAudio> audio);

// A connection request's listening mode and microphone state as a route
// request's options; the rest is left as it is.
WexAudio::AudioRouteRequest::Options routeOptions(const WexCore::HeadsetConnectionRequest& request);

} // namespace WexloHelper
