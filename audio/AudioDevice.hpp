#pragma once

// One audio device. While it lives it is in its pool and listens to every
// property of its object, posting the CoreAudioHub device notifications
// (AudioNotifications.hpp) from the backend's notification thread.
//
// Reads are made when asked; only classID, owningObject and the name read
// at creation are kept. Volume and mute writes post
// WexAudioWillChangeDeviceVolume before the first of a burst and
// WexAudioDidChangeDeviceVolume on the main queue 0.5 s after the last.
//
//   auto device = hub.defaultOutputDevice();
//   if (device) device->setVirtualMainVolume(0.5F, Scope::output);

#include "audio/AudioObject.hpp"

#include "audio/ListenerSlot.hpp"

#include <string>
#include <vector>

namespace WexAudio {

class AudioObjectPool;
class AudioStream;
enum class TransportType;

struct VolumeControlInfo {
    std::optional<float> volume;
    bool hasVolume = false;
    bool canSetVolume = false;
    bool canMute = false;
    bool isMuted = false;
    bool canPlayThrough = false;
    bool isPlayThroughSet = false;
    friend bool operator==(const VolumeControlInfo&, const VolumeControlInfo&) = default;
};

class AudioDevice final : public AudioObject {
public:
    // A device for the ID when its class is a device class ('adev', 'asub',
    // 'aagg', 'endp', 'edev'), registered in `pool` and listening; else
    // null. Callers go through AudioObjectPool::device(), which asks the pool first.
    static std::shared_ptr<AudioDevice> make(ObjectID id, const std::shared_ptr<AudioObjectPool>& pool);
    ~AudioDevice() override;

    ObjectID id() const { return objectID(); }
    // The pool the device is registered in.
    AudioObjectPool& pool() const { return *pool_; }
    // name, else the name read at creation, else "<Unknown Device Name>", then " (<id>)".
    std::string description() const;
    const std::optional<std::string>& cachedDeviceName() const { return cachedDeviceName_; }
    std::optional<std::string> uid() const;
    std::optional<std::string> modelUID() const;
    std::optional<TransportType> transportType() const;

    std::optional<bool> isMuted(std::uint32_t channel, Scope scope) const;
    bool setMute(bool mute, std::uint32_t channel, Scope scope) const;
    std::optional<float> virtualMainVolume(Scope scope) const;
    bool setVirtualMainVolume(float volume, Scope scope) const;
    std::optional<VolumeControlInfo> volumeControlInfo(std::uint32_t channel, Scope scope) const;
    // Null when the device has no stream list in that scope.
    std::optional<std::vector<std::shared_ptr<AudioStream>>> streams(Scope scope) const;
    std::uint32_t channels(Scope scope) const;
    // Throws LodoFoundation::TextError when it cannot be read.
    std::int32_t nowPlayingProcessIdentifier() const;

    bool isDefaultInputDevice() const;
    bool isDefaultOutputDevice() const;
    bool isDefaultSystemOutputDevice() const;
    // Any value makes this device the default of that kind.
    void setIsDefaultInputDevice(bool);
    void setIsDefaultOutputDevice(bool);
    void setIsDefaultSystemOutputDevice(bool);
    // Writes this device's ID to the system object's `selector` ('dIn ', 'dOut', 'sOut').
    bool setDefaultDevice(platform::audio::FourCharCode selector) const;

    bool isRegisteredForNotifications() const;
    void registerForNotifications();
    // Only while the device is alive ('livn' readable and not 0).
    void unregisterForNotifications();

private:
    AudioDevice(ObjectID id, std::shared_ptr<AudioObjectPool> pool);
    bool isDefault(platform::audio::FourCharCode selector) const;
    bool changeVolume(const PropertyAddress& at, const std::function<bool()>& write) const;

    const std::shared_ptr<AudioObjectPool> pool_;
    std::optional<std::string> cachedDeviceName_;
    ListenerSlot listener_;
};

} // namespace WexAudio
