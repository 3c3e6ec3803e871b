#pragma once

// The process's entry to the audio hardware: the device lists, the default
// devices, a device by its UID, and the hardware monitor that turns changes
// of the defaults and of the device list into notifications.
//
// GUARANTEES
// - Lists are read anew on each call, in the system's order; every ID goes
//   through the pool, so a device has one object (AudioObjectPool).
// - The monitor posts, from the backend's notification thread with itself
//   as sender, defaultInputDeviceChanged, defaultOutputDeviceChanged,
//   defaultSystemOutputDeviceChanged and deviceListChanged (object: an
//   AudioDeviceListChange), looking only at a callback's first address.
// - allKnownDevices is guarded: the initial fill and a list update never interleave.
//
//   CoreAudioHub hub({.pool = AudioObjectPool::make(system)});
//   for (const auto& device : hub.allOutputDevices()) show(device->description());

#include "audio/AudioDevice.hpp"
#include "audio/AudioNotifications.hpp"
#include "audio/AudioObjectPool.hpp"
#include "audio/ListenerSlot.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexAudio {

// The hardware monitor.
class AudioHardware {
public:
    explicit AudioHardware(std::shared_ptr<AudioObjectPool> pool);
    ~AudioHardware();
    AudioHardware(const AudioHardware&) = delete;
    AudioHardware& operator=(const AudioHardware&) = delete;

    std::vector<std::shared_ptr<AudioDevice>> allKnownDevices() const;
    bool isRegisteredForNotifications() const;

    // Registers, then records every current device.
    void enableDeviceMonitoring();
    void registerForNotifications();
    void unregisterForNotifications();

private:
    void handle(const std::vector<PropertyAddress>& changed);
    std::vector<std::shared_ptr<AudioDevice>> allDevices() const;

    const std::shared_ptr<AudioObjectPool> pool_;
    // Held by the initial fill and by each list update, so they never interleave.
    mutable WexBase::UnfairLock updateLock_;
    std::vector<std::shared_ptr<AudioDevice>> allKnownDevices_ WEX_GUARDED_BY(updateLock_);
    ListenerSlot listener_;
};

class CoreAudioHub {
public:
    struct Options {
        std::shared_ptr<AudioObjectPool> pool;  // required
    };

    // Throws std::invalid_argument without a pool.
    explicit CoreAudioHub(Options options);

    AudioHardware& hardware() { return *hardware_; }

    std::vector<std::shared_ptr<AudioDevice>> allDevices() const;
    std::vector<std::shared_ptr<AudioDevice>> allInputDevices() const;
    std::vector<std::shared_ptr<AudioDevice>> allOutputDevices() const;
    std::shared_ptr<AudioDevice> defaultInputDevice() const;
    std::shared_ptr<AudioDevice> defaultOutputDevice() const;
    std::shared_ptr<AudioDevice> defaultSystemOutputDevice() const;
    std::shared_ptr<AudioDevice> device(const std::string& withUID) const;

    // The device IDs of the system; empty on any failure.
    static std::vector<ObjectID> deviceIDs(const platform::audio::AudioObjectSystem& system);

    // Devices.
    static inline const std::string deviceNominalSampleRateDidChange = "CoreAudioHub.deviceNominalSampleRateDidChange";
    static inline const std::string deviceAvailableNominalSampleRatesDidChange =
        "CoreAudioHub.deviceAvailableNominalSampleRatesDidChange";
    static inline const std::string deviceClockSourceDidChange = "CoreAudioHub.deviceClockSourceDidChange";
    static inline const std::string deviceNameDidChange = "CoreAudioHub.deviceNameDidChange";
    static inline const std::string deviceOwnedObjectsDidChange = "CoreAudioHub.deviceOwnedObjectsDidChange";
    static inline const std::string deviceVolumeDidChange = "CoreAudioHub.deviceVolumeDidChange";
    static inline const std::string deviceMuteDidChange = "CoreAudioHub.deviceMuteDidChange";
    static inline const std::string deviceIsAliveDidChange = "CoreAudioHub.deviceIsAliveDidChange";
    static inline const std::string deviceIsRunningDidChange = "CoreAudioHub.deviceIsRunningDidChange";
    static inline const std::string deviceIsRunningSomewhereDidChange = "CoreAudioHub.deviceIsRunningSomewhereDidChange";
    static inline const std::string deviceIsJackConnectedDidChange = "CoreAudioHub.deviceIsJackConnectedDidChange";
    static inline const std::string devicePreferredChannelsForStereoDidChange =
        "CoreAudioHub.devicePreferredChannelsForStereoDidChange";
    static inline const std::string deviceHogModeDidChange = "CoreAudioHub.deviceHogModeDidChange";
    static inline const std::string deviceProcessorOverload = "CoreAudioHub.deviceProcessorOverload";
    static inline const std::string deviceIOStoppedAbnormally = "CoreAudioHub.deviceIOStoppedAbnormally";
    static inline const std::string spatialAudioStateChanged = "CoreAudioHub.spatialAudioStateChanged";
    static inline const std::string CoreAudioListeningModeChanged = "CoreAudioHub.CoreAudioListeningModeChanged";
    static inline const std::string CoreAudioAdaptiveVolumeEnabledChanged = "CoreAudioHub.CoreAudioAdaptiveVolumeEnabledChanged";
    // Streams.
    static inline const std::string streamPhysicalFormatDidChange = "CoreAudioHub.streamPhysicalFormatDidChange";
    static inline const std::string streamIsActiveDidChange = "CoreAudioHub.streamIsActiveDidChange";
    // The hub.
    static inline const std::string defaultInputDeviceChanged = "CoreAudioHub.defaultInputDeviceChanged";
    static inline const std::string defaultOutputDeviceChanged = "CoreAudioHub.defaultOutputDeviceChanged";
    static inline const std::string defaultSystemOutputDeviceChanged = "CoreAudioHub.defaultSystemOutputDeviceChanged";
    static inline const std::string deviceListChanged = "CoreAudioHub.deviceListChanged";
private:
    std::shared_ptr<AudioDevice> defaultDevice(platform::audio::FourCharCode selector) const;

    std::shared_ptr<AudioObjectPool> pool_;
    std::unique_ptr<AudioHardware> hardware_;
};

} // namespace WexAudio
