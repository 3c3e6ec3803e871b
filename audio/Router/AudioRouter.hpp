#pragma once
// The process's model and switcher of audio routes: every device as a route
// per direction, the current default routes with their Bluetooth addresses,
// the live volume and mute of both defaults, the output's Spatial Audio
// state and settings. It follows every change the audio layer reports and
// tells its subscribers through events().
//
// EXECUTORS (see docs/ARCHITECTURE.md, "Audio router")
// - Operations block on the caller's thread. Steps "on the main actor" run
//   on the main queue, inline when the caller is already there; published
//   fields are written only there.
// - Operations that wait for other threads' main-queue work (activation,
//   population, the route updates, route look-ups, route requests, options,
//   Spatial Audio reads) must not be called on the main queue. updateRoute(), updateListeningMode(),
//   applySpatialAudioSettings() and updateSpatialAudio() may be.
// - Updates of one direction run one at a time in the order the changes
//   arrived; overlapping population requests coalesce into one more run.
// - Events reach each subscriber in the order the router enqueued them,
//   through QueuePresets::deviceEvents().
//
//   auto router = AudioRouter::make({.hub = hub, .audioHAL = hal, .system = system,
//                                    .silencePlayer = silence, .adaptiveVolume = adaptive, .codecNames = names});
//   router->activate();
//   auto events = router->events();
//   while (auto event = events.next(stop)) show(*event);
#include "audio/Router/AudioController.hpp"
#include "audio/Router/AudioRouterRouteError.hpp"
#include "audio/Router/CoalescedRun.hpp"
#include "audio/Router/UserInitiatedOutputVolumeChange.hpp"
#include "audio/Routes/AudioRouteRequest.hpp"
#include "audio/Scope.hpp"
#include "WexFoundation/Concurrency/AsyncStream.hpp"
#include "WexFoundation/Concurrency/Published.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Concurrency/ThreadSafe.hpp"
#include "WexFoundation/Device/DeviceListeningModeController.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/audio/AudioObjectSystem.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/log/Logger.hpp"
#include "WexBase/UUID.hpp"
#include <atomic>
#include <map>
#include <memory>
#include <utility>

namespace WexAudio {

class AdaptiveVolumeController;
class AudioDevice;
class AudioVolumeObserver;
class BTAudioHALClient;
class CoreAudioHub;
class SilencePlayer;
class SystemCodecDescriptionFetcher;

class AudioRouter final : public AudioController, public std::enable_shared_from_this<AudioRouter> {
public:
    using IOParameters = AudioRouterIOParameters;
    using RouteError = AudioRouterRouteError;
    using Event = AudioRouterEvent;

    // The router's private queue entries.
    struct NotificationEvent {
        enum class Kind {
            deviceVolumeDidChange,
            deviceMuteDidChange,
            deviceListeningModeChanged,
            deviceAdaptiveVolumeEnabledChanged,
            spatialAudioStateChanged,
            deviceListChanged,
            defaultOutputDeviceChanged,
            defaultInputDeviceChanged,
        };
        Kind kind;
        std::shared_ptr<AudioDevice> device;  // the first five kinds only
    };

    // hub, audioHAL, system, silencePlayer, adaptiveVolume and codecNames are required.
    struct Options {
        std::shared_ptr<CoreAudioHub> hub;
        std::shared_ptr<BTAudioHALClient> audioHAL;
        platform::dispatch::NotificationCenter* center = nullptr;  // null: the default centre
        std::shared_ptr<platform::audio::AudioObjectSystem> system;  // of the volume observers
        std::optional<platform::dispatch::DispatchQueue> eventQueue{};  // default: QueuePresets::deviceEvents()
        std::shared_ptr<SilencePlayer> silencePlayer{};
        std::shared_ptr<AdaptiveVolumeController> adaptiveVolume{};
        // The system's names of the Spatial Audio states' codecs.
        std::shared_ptr<SystemCodecDescriptionFetcher> codecNames{};
    };

    // Starts nothing. Throws std::invalid_argument when a required collaborator is missing.
    static std::shared_ptr<AudioRouter> make(Options options);
    ~AudioRouter() override;
    AudioRouter(const AudioRouter&) = delete;
    AudioRouter& operator=(const AudioRouter&) = delete;

    // Idempotent, from any thread; the start-up runs on a task and this returns at once.
    void activate();

    // Published values: read, or sink() for the current value and every change.
    const WexFoundation::Published<std::vector<AudioRoute>>& availableRoutes() const { return availableRoutes_; }
    const WexFoundation::Published<std::optional<WexBase::Data>>& currentOutputRouteAddress() const { return currentOutputRouteAddress_; }
    const WexFoundation::Published<std::optional<WexBase::Data>>& currentInputRouteAddress() const { return currentInputRouteAddress_; }
    const WexFoundation::Published<std::optional<AudioRoute>>& currentOutputRoute() const { return currentOutputRoute_; }
    const WexFoundation::Published<std::optional<AudioRoute>>& currentInputRoute() const { return currentInputRoute_; }
    const WexFoundation::Published<IOParameters>& continuousOutputParameters() const { return continuousOutputParameters_; }
    const WexFoundation::Published<IOParameters>& continuousInputParameters() const { return continuousInputParameters_; }
    const WexFoundation::Published<bool>& isInputEnabledForBluetoothDeviceRoute() const { return isInputEnabledForBluetoothDeviceRoute_; }
    const WexFoundation::Published<std::optional<SpatialAudioState>>& spatialAudioState() const { return spatialAudioState_; }
    const WexFoundation::Published<WexFoundation::SpatialAudioSettings>& spatialAudioSettings() const { return spatialAudioSettings_; }
    // Announced on the main queue before any published field changes.
    WexFoundation::Publisher<bool> objectWillChange() const { return objectWillChange_.publisher(); }

    // Started by activate().
    const std::shared_ptr<AdaptiveVolumeController>& adaptiveVolume() const { return adaptiveVolume_; }

    std::shared_ptr<WexFoundation::DeviceListeningModeController> listeningModeController() const;
    void setListeningModeController(std::shared_ptr<WexFoundation::DeviceListeningModeController> controller);

    // Makes the request's headset the audio route and applies its options;
    // gives the headset's output route as found before the defaults changed.
    // Throws RouteError "Couldn't find device route." or "Couldn't find
    // output audio device.". A failed audio connection still routes, without
    // the silence; later failures are logged and the request goes on.
    AudioRoute route(const AudioRouteRequest& request);
    // Records the default input and output unless the headset, or a device
    // with the current input's address, is recorded already.
    void prepareForRouteChange(const WexFoundation::WCBluetoothAddress& address);

    // Every input device's route, then every output device's, without the
    // router's state.
    static std::vector<AudioRoute> fetchRoutes(const CoreAudioHub& hub);
    // Makes the headset the default output, then applies the input handling,
    // the volume (unmuting the output, 0 included), the ownership claim, the
    // silence, the listening mode and the Spatial Audio settings. Throws
    // TextError "Couldn't find output audio device" or "Couldn't find output
    // device", or the route switch's or the listening mode's error; steps done
    // stay done. A failure to apply Spatial Audio settings is only logged.
    void applyOptions(const AudioRouteRequest::Options& options, const WexFoundation::WCBluetoothAddress& address);

    // Start-up and population.
    void _activate();
    void populateRoutes();

    // Tracking.
    void updateCurrentOutputRoute();
    void updateCurrentInputRoute();
    void handleRoutePropertiesChanged(const std::shared_ptr<AudioDevice>& device);
    WexFoundation::AsyncStream<Event> events() override;

    // Spatial Audio. The pair (settings, state); never fails.
    std::pair<std::optional<WexFoundation::SpatialAudioSettings>, std::optional<SpatialAudioState>> fetchSpatialAudioInfo();
    void applySpatialAudioInfo(const std::optional<WexFoundation::SpatialAudioSettings>& settings,
                               const std::optional<SpatialAudioState>& state);
    std::optional<WexFoundation::SpatialAudioSettings> settingsForNextSpatialAudioModeInSwitchSequence();
    void updateSpatialAudio(const AudioRoute& route, const WexFoundation::SpatialAudioSettings& settings) override;
    // Throws RouteError "Output device unavailable" or the device's read error.
    std::int32_t fetchSpatialAudioProcessIdentifier() const;
    // Throws RouteError "Output device unavailable", "Internal error" or the
    // process identifier's error; on failure the published settings stay.
    void applySpatialAudioSettings(const WexFoundation::SpatialAudioSettings& settings);
    // The mode shown for the output, and setting one for the playing kind of content (applied on the main queue).
    WexFoundation::SpatialAudioMode spatialAudioMode() const;
    void setSpatialAudioMode(WexFoundation::SpatialAudioMode mode);

    // Look-ups and mute.
    void toggleMute(const AudioDevice& device, std::uint32_t channel, Scope scope);
    void toggleOutputMuted();
    void toggleInputMuted();
    std::optional<AudioRoute> route(const WexFoundation::WCBluetoothAddress& address, AudioRoute::Scope scope) override;
    std::optional<AudioRoute> lookupRoute(const WexFoundation::WCBluetoothAddress& address, AudioRoute::Scope scope);
    std::shared_ptr<AudioDevice> audioDevice(const std::optional<WexFoundation::WCBluetoothAddress>& address,
                                             std::optional<std::uint32_t> objectID, Scope scope) const;
    std::shared_ptr<AudioDevice> lookupAudioDevice(const WexFoundation::WCBluetoothAddress& address, Scope scope) const;
    bool isRouteAvailable(const WexFoundation::WCBluetoothAddress& address) const;
    std::optional<WexBase::Data> fetchCurrentOutputDeviceAddress() const;

    // Input and output switching; the route forms throw RouteError.
    void updateListeningMode(const AudioRoute& route, WexFoundation::ListeningMode mode) override;
    AudioRoute toggleInputRouted(const WexFoundation::WCBluetoothAddress& address);
    AudioRoute toggleInputRouted(const AudioRoute& route);
    AudioRoute setInputEnabled(bool enabled, const AudioRoute& route);
    void setInputEnabled(bool enabled, const std::shared_ptr<AudioDevice>& device);
    AudioRoute setOutputEnabled(bool enabled, const AudioRoute& route);
    void setOutputEnabled(bool enabled, const std::shared_ptr<AudioDevice>& device);
    void updateRoute(const AudioRoute& route, AudioRoute::Scope scope, float volume, bool isMuted,
                     std::optional<bool> isEnabled) override;
    void switchInputToFallbackDevice(const AudioDevice& awayFrom);
    void switchOutputToFallbackDevice(const AudioDevice& awayFrom);
    static std::shared_ptr<AudioDevice> fallbackDevice(const AudioDevice& awayFrom,
                                                       const std::shared_ptr<AudioDevice>& recorded,
                                                       const std::vector<std::shared_ptr<AudioDevice>>& devices);

    // The devices in use before the last route request: first choices of the fallbacks.
    void setDevicesBeforeRouteChange(std::shared_ptr<AudioDevice> input, std::shared_ptr<AudioDevice> output);

    // A volume key on the default output; never throws. Writes go straight
    // to the properties, without the volume-change announcements.
    UserInitiatedOutputVolumeChangeResult applyUserInitiatedOutputVolumeChange(const UserInitiatedOutputVolumeChange& change);
    // One grid step from `volume` in `direction` (+1 up, -1 down): a volume
    // up to a quarter step past a grid point counts as on it; the result is
    // within 0...1. A step that is not above 0 gives `volume`.
    static float snappedVolume(float volume, float step, float direction);
    // The default output's level as the user's volume steps left it: 0 while
    // muted, else the volume the steps start from (the last one written while
    // the device reads within 0.01 of it, else the device's reading). None
    // without a default output or a readable volume.
    std::optional<float> userInitiatedOutputLevel() const;

    // Shared with the user's volume steps; one lock guards both maps.
    std::optional<float> deviceVolumeBeforeMuting(std::uint32_t deviceID) const;
    std::optional<float> lastUserInitiatedVolume(std::uint32_t deviceID) const;
    void setLastUserInitiatedVolume(std::uint32_t deviceID, float volume);

    // Waits until start-up has finished and every change handed to the router
    // so far has been handled and its events enqueued and delivered.
    void waitUntilIdleForTesting();
    bool hasVolumeObserversForTesting() const;
    std::size_t subscriberCountForTesting() const;
    // Hands an event to the delivery path as the router's own events take it.
    void enqueueForTesting(Event event) { enqueue(std::move(event)); }
    // How often both volume observers were re-created.
    std::uint64_t volumeObserverCreationsForTesting() const;

private:
    explicit AudioRouter(Options options);

    // Where the user's next step starts on the device: its last user-initiated volume while the reading is close to it.
    float userInitiatedBaseVolume(std::uint32_t deviceID, float current) const;

    void makeSubscriptions();
    void catchUpWithUnheardChanges();
    void subscribeVolumeObserverConfiguration();
    void configureVolumeObservers();
    void createOutputVolumeObserver();
    void createInputVolumeObserver();
    void createVolumeObserver(AudioRoute::Scope direction);
    void switchToFallbackDevice(AudioRoute::Scope direction, const AudioDevice& awayFrom);
    void populateRoutesOnce();
    void setAvailableRoutes(std::vector<AudioRoute> routes);
    static void consumeNotificationEvents(std::weak_ptr<AudioRouter> router,
                                          std::shared_ptr<WexFoundation::AsyncStream<NotificationEvent>> stream);
    void handleNotificationEvent(const NotificationEvent& event);
    void yieldNotification(NotificationEvent event);
    void updateCurrentOutputRouteNow();
    void updateCurrentInputRouteNow();
    void emitRouteChange(AudioRoute::Scope scope, const std::optional<AudioRoute>& previousRoute);
    void reportParameters(AudioRoute::Scope scope, IOParameters parameters);
    void refreshRouteIfCurrent(AudioRoute::Scope scope, const std::shared_ptr<AudioDevice>& device);
    void requestPopulation();
    void handleRouteAddress(AudioRoute::Scope scope, const std::optional<AudioRoute>& route);
    void send(Event event);
    void enqueue(Event event);
    std::shared_ptr<AudioDevice> spatialAudioOutputDevice() const;
    std::shared_ptr<AudioDevice> inputDeviceOf(const AudioRoute& route) const;

    // Sets a published field on the main queue, after the router's will-change announcement.
    template <class T, class V>
    void publish(WexFoundation::Published<T>& field, V&& value);

    const std::shared_ptr<CoreAudioHub> ca_;
    const std::shared_ptr<BTAudioHALClient> audioHAL_;
    const std::shared_ptr<SilencePlayer> silencePlayer_;
    const std::shared_ptr<AdaptiveVolumeController> adaptiveVolume_;
    const std::shared_ptr<SystemCodecDescriptionFetcher> codecNames_;
    platform::dispatch::NotificationCenter& center_;
    const std::shared_ptr<platform::audio::AudioObjectSystem> system_;
    const platform::dispatch::DispatchQueue eventQueue_;
    const WexFoundation::DiskLog diskLogger_;
    const WexFoundation::DiskLog optionsLogger_;
    const platform::log::Logger logger_;

    WexFoundation::Published<std::vector<AudioRoute>> availableRoutes_;
    WexFoundation::Published<std::optional<WexBase::Data>> currentOutputRouteAddress_;
    WexFoundation::Published<std::optional<WexBase::Data>> currentInputRouteAddress_;
    WexFoundation::Published<std::optional<AudioRoute>> currentOutputRoute_;
    WexFoundation::Published<std::optional<AudioRoute>> currentInputRoute_;
    WexFoundation::Published<IOParameters> continuousOutputParameters_{IOParameters::empty};
    WexFoundation::Published<IOParameters> continuousInputParameters_{IOParameters::empty};
    WexFoundation::Published<bool> isInputEnabledForBluetoothDeviceRoute_{false};
    WexFoundation::Published<std::optional<SpatialAudioState>> spatialAudioState_;
    WexFoundation::Published<WexFoundation::SpatialAudioSettings> spatialAudioSettings_;
    WexFoundation::Subject<bool> objectWillChange_;

    WexFoundation::ThreadSafe<std::shared_ptr<WexFoundation::DeviceListeningModeController>> listeningModeController_;
    std::atomic<bool> activated_{false};
    WexFoundation::Subject<bool> configureVolumeObserversSubject_;
    WexFoundation::ThreadSafe<std::vector<WexBase::Cancellable>> cancellables_;
    struct DevicesBeforeRouteChange {
        std::shared_ptr<AudioDevice> input;
        std::shared_ptr<AudioDevice> output;
    };
    WexFoundation::ThreadSafe<DevicesBeforeRouteChange> devicesBeforeRouteChange_;
    // Touched on the main queue only.
    std::shared_ptr<AudioVolumeObserver> outputVolumeObserver_;
    std::shared_ptr<AudioVolumeObserver> inputVolumeObserver_;

    // Made with the router; the consumer shares the stream, so it ends when the router goes.
    std::shared_ptr<WexFoundation::AsyncStream<NotificationEvent>> notificationStream_;
    std::optional<WexFoundation::AsyncStream<NotificationEvent>::Feed> notificationContinuation_;
    std::atomic<std::uint64_t> notificationsYielded_{0};
    std::atomic<std::uint64_t> notificationsDispatched_{0};
    std::atomic<std::uint64_t> volumeObserverCreations_{0};
    // Set while a population request waits on populationRequests_.
    std::atomic<bool> populationQueued_{false};

    struct Volumes {
        std::map<std::uint32_t, float> deviceVolumeBeforeMuting;
        std::map<std::uint32_t, float> lastUserInitiatedVolumeByDevice;
    };
    WexFoundation::ThreadSafe<Volumes> volumes_;

    WexFoundation::ThreadSafe<std::map<WexBase::UUID, WexFoundation::AsyncStream<Event>::Feed>> streamContinuations_;

    // Serial queues that keep each direction's updates, and the Spatial Audio
    // readings of notifications, in arrival order.
    const platform::dispatch::DispatchQueue outputUpdates_{"AudioRouter.output"};
    const platform::dispatch::DispatchQueue inputUpdates_{"AudioRouter.input"};
    const platform::dispatch::DispatchQueue spatialAudioUpdates_{"AudioRouter.spatialAudio"};
    const platform::dispatch::DispatchQueue populationRequests_{"AudioRouter.population"};
    CoalescedRun population_;

    WexFoundation::ThreadSafe<std::optional<WexFoundation::Task<void>>> activation_;
    // Runs the consumer loop "AudioRouterNotifications" for the router's life.
    const platform::dispatch::DispatchQueue notificationConsumer_{"AudioRouterNotifications"};
};

} // namespace WexAudio
