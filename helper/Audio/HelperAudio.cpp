/*
 * Builds the helper's audio objects around one router and answers route, volume, microphone and
 * spatial audio calls through it. activate() builds the set, publishes it under the lock and
 * starts the router once the sound server has loaded, at once or from repeated looks on a queue;
 * stop() takes the set away again. The state and the pointer to the set share that lock, and
 * callers copy a shared pointer out under it, then work with the lock free. The free functions at
 * the end adapt this to device actions and scripting.
 */
#include "helper/Audio/HelperAudio.hpp"

#include "audio/AdaptiveVolume/AdaptiveVolumeController.hpp"
#include "audio/AudioObjectPool.hpp"
#include "audio/BTAudioHAL/BTAudioHALClient.hpp"
#include "audio/CoreAudioHub.hpp"
#include "audio/DiskLogAudio.hpp"
#include "audio/HeadsetConnector/HeadsetConnectorClient.hpp"
#include "audio/InputLock/DefaultAudioInputLockRoutingProvider.hpp"
#include "audio/Router/AudioRouter.hpp"
#include "audio/Router/SilencePlayer.hpp"
#include "audio/SpatialAudio/SystemCodecDescriptionFetcher.hpp"

#include "platform/audio/BluezAudioPluginTransport.hpp"
#include "platform/audio/PairedDeviceModels.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"

#include <thread>

namespace WexloHelper {

namespace {

// The paired-device directory posts its pairing notification on the user's
// center; without one the look-up still answers from BlueZ.
std::shared_ptr<platform::notify::NotifyCenter> userNotifyCenter() {
    try {
        return platform::notify::NotifyCenter::openUserCenter();
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::string connectionFailureText(const std::exception& error) {
    // A WexBase::Error gives its errorDescription(); any other exception gives what().
    if (const auto* described = dynamic_cast<const WexBase::Error*>(&error)) return described->errorDescription();
    return error.what();
}

void connectThroughService(const WexFoundation::WCBluetoothAddress& address) {
    WexAudio::HeadsetConnectorClient::make(address)->connect();
}

} // namespace

// What activate() builds, released as one by stop().
struct HelperAudio::System {
    // The members stand in the order they build on each other. They are destroyed in reverse, so
    // the input lock and the router go before the hub and the object system they use.
    std::shared_ptr<platform::audio::PulseAudioObjectSystem> audio;
    std::shared_ptr<WexAudio::CoreAudioHub> hub;
    std::shared_ptr<WexAudio::BTAudioHALClient> audioHAL;
    std::shared_ptr<WexAudio::AudioRouter> router;
    // From the router's activation on; set under the helper audio's lock.
    std::shared_ptr<HelperInputLock> inputLock;
};

bool HelperAudio::isLoaded(const System& system) {
    // Both conditions count: a connected server whose default output is not known yet is still
    // treated as not loaded.
    return system.audio->isConnected() && system.hub->defaultOutputDevice() != nullptr;
}

HelperAudio::HelperAudio(Options options) : options_(std::move(options)) {}

// The delayed server check captures a bare this, so it has to be cancelled and drained before the
// members go.
HelperAudio::~HelperAudio() { stop(); }

void HelperAudio::activate() {
    {
        // Only the first call goes on. The state leaves idle here and is not set back, so a second
        // call, or one after stop(), does nothing.
        WexBase::UnfairLockGuard guard(lock_);
        if (state_ != State::idle) return;
        state_ = State::starting;
    }
    auto system = std::make_shared<System>();
    system->audio = platform::audio::PulseAudioObjectSystem::make(
        {.server = options_.server, .bluetoothModel = platform::audio::bluezPairedDeviceModels(userNotifyCenter())});
    system->hub = std::make_shared<WexAudio::CoreAudioHub>(
        WexAudio::CoreAudioHub::Options{.pool = WexAudio::AudioObjectPool::make(system->audio)});
    // The plug-in reaches BlueZ on its first use.
    system->audioHAL = WexAudio::BTAudioHALClient::make(
        {.transport = std::make_shared<platform::audio::BluezAudioPluginTransport>(
             platform::audio::BluezAudioPluginTransport::Options{.audio = system->audio})});
    // The router is given the adaptive volume controller, whose callback finds the router through
    // System, which owns it. A strong capture would close that circle and could keep the set alive
    // after stop(). Until the router has been assigned, the callback answers null.
    std::weak_ptr<System> weak = system;
    system->router = WexAudio::AudioRouter::make(
        {.hub = system->hub,
         .audioHAL = system->audioHAL,
         .system = system->audio,
         .silencePlayer = WexAudio::SilencePlayer::make({.player = system->audio}),
         .adaptiveVolume = WexAudio::AdaptiveVolumeController::make(
             {.router = [weak]() -> std::shared_ptr<WexAudio::AudioRouter> {
                  const auto strong = weak.lock();
                  return strong ? strong->router : nullptr;
              },
              .audioHAL = system->audioHAL}),
         .codecNames = std::make_shared<WexAudio::SystemCodecDescriptionFetcher>(
             WexAudio::SystemCodecDescriptionFetcher::Options{.source = platform::audio::CodecNameSource::makeSystem()})});
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Stopped meanwhile: nothing is kept.
        if (state_ != State::starting) return;
        // From here on router() answers, although the router may not be activated until a server
        // appears.
        system_ = system;
    }
    if (options_.listeningModes) system->router->setListeningModeController(options_.listeningModes());
    // The router reads the devices first and subscribes to their changes
    // after: it starts once the backend has loaded the server's devices and
    // default output, so that no change falls between the two. A server that
    // comes later is followed through the changes.
    const auto deadline = std::chrono::steady_clock::now() + options_.serverWait;
    // Blocks the calling thread and looks every 20 ms: with a serverWait of 1000 ms that is about
    // 50 looks at most. A wait of zero skips the loop, and the single look below decides.
    while (!isLoaded(*system) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Taken once, so that the start of the router and the fallback below follow the same answer
    // even if the server loads between them.
    const bool loaded = isLoaded(*system);
    if (loaded) activateRouter(system);
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Only starting becomes running, so a stop() made during the wait is not overwritten.
        if (state_ == State::starting) state_ = State::running;
    }
    // Waiters in awaitRouter() are released even without a server, since the router exists by now.
    settled_.notify_all();
    if (!loaded) {
        options_.say("no sound server: audio routing waits for one (PulseAudio or PipeWire's pulse server)");
        // This has to follow the change to running, because activateWhenLoaded() gives up in any
        // other state.
        activateWhenLoaded(system);
    }
}

// Schedules a single look after serverPoll; a look that finds no loaded server schedules the next
// one. The chain ends when the router is activated, the state is no longer running, or the set is
// gone.
void HelperAudio::activateWhenLoaded(std::weak_ptr<System> weak) {
    // The state check and the storing of serverCheck_ share one hold of the lock. stop() therefore
    // either finds the check and cancels it, or has already changed the state so that none is
    // scheduled.
    const WexBase::UnfairLockGuard guard(lock_);
    if (state_ != State::running) return;
    serverCheck_ = serverQueue_.asyncAfter(options_.serverPoll, [this, weak] {
        const auto system = weak.lock();
        if (!system) return;
        if (isLoaded(*system)) activateRouter(system);
        else activateWhenLoaded(weak);
    });
}

void HelperAudio::activateRouter(const std::shared_ptr<System>& system) {
    system->router->activate();
    if (!options_.inputLockSettings) return;
    // The provider follows the hub's default input, whose changes the router's activation registered for.
    auto lock = HelperInputLock::make(
        WexAudio::DefaultAudioInputLockRoutingProvider::make(WexAudio::DiskLog::audio().prefixed("InputLock"),
                                                             {.ca = system->hub.get()}),
        {.settings = options_.inputLockSettings, .restored = options_.inputLockRestored, .say = options_.say});
    // The guard is declared after the input lock, so it is released first, and an input lock that
    // is not kept is destroyed with lock_ free.
    WexBase::UnfairLockGuard guard(lock_);
    // Stopped meanwhile: the lock ends here.
    if (system_ == system) system->inputLock = std::move(lock);
}

void HelperAudio::inputLockSettingsChanged() {
    // Copied under the guard and called after it, so settingsChanged() runs without lock_ held.
    // Before the router's activation there is no input lock to tell.
    std::shared_ptr<HelperInputLock> lock;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (system_) lock = system_->inputLock;
    }
    if (lock) lock->settingsChanged();
}

void HelperAudio::stop() {
    std::shared_ptr<System> system;
    {
        // The guard must end before the queue is waited on below: a look under way takes lock_
        // itself, and holding it here would deadlock. Moving system_ out leaves null, so a
        // repeated stop(), as from the destructor, finds nothing left to release.
        WexBase::UnfairLockGuard guard(lock_);
        state_ = State::stopped;
        system = std::move(system_);
        serverCheck_.cancel();
    }
    // A look under way ends before the router goes.
    serverQueue_.sync([] {});
    // Callers waiting in awaitRouter() wake, find no router and get the error from
    // requireRouter().
    settled_.notify_all();
    // The input lock ends first; the router goes next, then what it was
    // built on (a connection in progress keeps what it holds until it ends).
    std::shared_ptr<HelperInputLock> inputLock;
    if (system) {
        // Taken again because activateRouter() writes this member and inputLockSettingsChanged()
        // reads it under the same lock.
        WexBase::UnfairLockGuard guard(lock_);
        inputLock = std::move(system->inputLock);
    }
    if (inputLock) inputLock->stop();
    inputLock.reset();
    if (system) system->router.reset();
}

std::shared_ptr<HelperAudio::System> HelperAudio::system() const {
    WexBase::UnfairLockGuard guard(lock_);
    return system_;
}

std::shared_ptr<WexAudio::AudioRouter> HelperAudio::router() const {
    const auto current = system();
    return current ? current->router : nullptr;
}

// Used by actions, which must report that nothing was done; the plain readers use router() and
// answer with an empty or default value instead.
std::shared_ptr<WexAudio::AudioRouter> HelperAudio::requireRouter() const {
    auto current = router();
    if (!current) throw LodoFoundation::TextError("The helper's audio router is not running.");
    return current;
}

std::shared_ptr<WexAudio::AudioRouter> HelperAudio::awaitRouter() const {
    {
        WexBase::UnfairUniqueLock guard(lock_);
        // The deadline is fixed before the loop, so early wake-ups do not lengthen the wait. Idle
        // counts as waiting too, which lets a request arrive before activate(). After a timeout
        // the router may still be returned: activate() can have published it while it is waiting
        // for the server.
        const auto deadline = std::chrono::steady_clock::now() + options_.activationWait;
        while (state_ == State::idle || state_ == State::starting) {
            if (settled_.wait_until(guard, deadline) == std::cv_status::timeout) break;
        }
    }
    return requireRouter();
}

void HelperAudio::connect(const WexFoundation::WCBluetoothAddress& address,
                          const WexAudio::AudioRouteRequest::Options& options) {
    // The router comes first, so that without one this throws before any headset is connected. A
    // connection that throws likewise leaves no route requested.
    const auto router = awaitRouter();
    (options_.connectHeadset ? options_.connectHeadset : connectThroughService)(address);
    (void)router->route(WexAudio::AudioRouteRequest(address, options));
}

std::optional<WexAudio::AudioRoute> HelperAudio::currentOutputRoute() const {
    const auto current = router();
    return current ? current->currentOutputRoute().value() : std::nullopt;
}

std::optional<WexAudio::AudioRoute> HelperAudio::currentInputRoute() const {
    const auto current = router();
    return current ? current->currentInputRoute().value() : std::nullopt;
}

std::optional<WexBase::Data> HelperAudio::currentOutputRouteAddress() const {
    const auto current = router();
    return current ? current->currentOutputRouteAddress().value() : std::nullopt;
}

WexFoundation::SpatialAudioSettings HelperAudio::spatialAudioSettings() const {
    const auto current = router();
    return current ? current->spatialAudioSettings().value() : WexFoundation::SpatialAudioSettings{};
}

std::optional<WexAudio::SpatialAudioState> HelperAudio::spatialAudioState() const {
    const auto current = router();
    return current ? current->spatialAudioState().value() : std::nullopt;
}

void HelperAudio::applySpatialAudioSettings(const WexFoundation::SpatialAudioSettings& settings) {
    requireRouter()->applySpatialAudioSettings(settings);
}


void HelperAudio::toggleSpatialAudioMode() {
    const auto router = requireRouter();
    // Without a next mode nothing is applied, and the caller gets an error rather than a silent
    // no-op.
    const auto next = router->settingsForNextSpatialAudioModeInSwitchSequence();
    if (!next) throw LodoFoundation::TextError("Nothing plays on the audio output that has a Spatial Audio mode.");
    router->applySpatialAudioSettings(*next);
}

void HelperAudio::toggleMicInput(const WexFoundation::WCBluetoothAddress& address) {
    (void)requireRouter()->toggleInputRouted(address);
}

std::optional<float> HelperAudio::applyVolumeKey(KeyInterceptor::MediaKeyType key) {
    using Change = WexAudio::UserInitiatedOutputVolumeChange;
    // Stays empty for the brightness keys, so the router is not asked to change anything and the
    // caller gets no level.
    std::optional<Change> change;
    switch (key) {
    case KeyInterceptor::MediaKeyType::soundUp: change = Change::increase(kVolumeKeyStep); break;
    case KeyInterceptor::MediaKeyType::soundDown: change = Change::decrease(kVolumeKeyStep); break;
    case KeyInterceptor::MediaKeyType::mute: change = Change::toggleMute(); break;
    case KeyInterceptor::MediaKeyType::brightnessUp:
    case KeyInterceptor::MediaKeyType::brightnessDown: break;
    }
    const auto current = router();
    if (!change || !current) return std::nullopt;
    if (current->applyUserInitiatedOutputVolumeChange(*change) == WexAudio::UserInitiatedOutputVolumeChangeResult::unavailable) {
        return std::nullopt;
    }
    // Read back from the router after the change instead of being computed from the step.
    return current->userInitiatedOutputLevel();
}

decltype(WexUI::HelperDeviceActions::Options::connectHeadset) headsetConnection(std::shared_ptr<HelperAudio> audio) {
    return [audio = std::move(audio)](const WexFoundation::WCBluetoothAddress& address,
                                      const WexCore::HeadsetConnectionRequest& request,
                                      std::function<void(WexBase::Outcome<void>)> done) {
        // Runs as a task because connect() may block for up to activationWait. The route options
        // are worked out in the capture list, while the request reference is still valid; the
        // address is copied for the same reason.
        WexFoundation::Task<>::start([audio, address, options = routeOptions(request), done = std::move(done)] {
            try {
                audio->connect(address, options);
            } catch (const std::exception& error) {
                // Returning here keeps the success call below from following a failure.
                return done(WexUI::DeviceActionsDomain::error(WexUI::DeviceActionsDomain::Code::failed, connectionFailureText(error)));
            }
            done({});
        });
    };
}

// The audio router's answers to scripting, read from the helper's audio side.
HelperScriptAudio scriptAudio(std::shared_ptr<HelperAudio> audio) {
    // The closures returned below outlive this function, so they hold this helper by copy and
    // share ownership of the audio side.
    const auto route = [](const std::optional<WexAudio::AudioRoute>& current) -> std::optional<ScriptAudioRoute> {
        if (!current) return std::nullopt;
        return ScriptAudioRoute{.address = current->address, .supportsSpatialAudio = current->supportsSpatialAudio()};
    };
    return {
        .currentOutputRoute = [audio, route] { return route(audio->currentOutputRoute()); },
        .currentInputRoute = [audio, route] { return route(audio->currentInputRoute()); },
        .spatialAudioState = [audio]() -> std::optional<ScriptSpatialAudioState> {
            const auto state = audio->spatialAudioState();
            if (!state) return std::nullopt;
            return ScriptSpatialAudioState{.channelCount = state->channelCount,
                                           .settings = state->settings,
                                           .codecName = state->codecName(),
                                           .activeMode = state->activeMode};
        },
        .spatialAudioSettings = [audio] { return audio->spatialAudioSettings(); },
        .applySpatialAudioSettings =
            [audio](const WexFoundation::SpatialAudioSettings& settings) { audio->applySpatialAudioSettings(settings); },
    };
}

WexAudio::AudioRouteRequest::Options routeOptions(const WexCore::HeadsetConnectionRequest& request) {
    using MicrophoneState = WexCore::HeadsetConnectionRequest::MicrophoneState;
    WexAudio::AudioRouteRequest::Options options;
    options.listeningMode = request.listeningMode();
    // A request with the microphone enabled gives true and one with another state gives false; a
    // request that names no state leaves inputEnabled at its default.
    if (const auto microphone = request.microphoneState()) options.inputEnabled = *microphone == MicrophoneState::enabled;
    return options;
}

} // namespace WexloHelper
