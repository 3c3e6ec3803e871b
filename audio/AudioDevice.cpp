/*
 * Represents one audio device by reading and writing its properties through the audio system, and
 * turns most missing or failed reads into empty results. make() checks the object's class, enters
 * the device in the shared pool and starts listening for changes; the destructor takes it out of
 * the pool and then stops listening. Mute and volume writes share changeVolume(), which groups a
 * burst of writes between two notifications using state taken from the pool. Streams also come
 * from the pool, and channels() adds up their formats.
 */
#include "audio/AudioDevice.hpp"

#include "audio/AudioNotifications.hpp"
#include "audio/AudioObjectPool.hpp"
#include "audio/AudioStream.hpp"
#include "audio/ObjectLayerLog.hpp"
#include "audio/ObjectNotifications.hpp"
#include "audio/TransportType.hpp"
#include "platform/audio/Selectors.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"

#include "WexFoundation/LodoFoundation/TextError.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

namespace WexAudio {

namespace selector = platform::audio::selector;
using platform::audio::fourCharCode;
using platform::audio::AudioObjectError;
using platform::audio::kSystemObject;
using WexBase::UnfairLockGuard;

namespace {

// How long writes must pause before the did-change notification goes out.
constexpr auto kDidChangeDelay = std::chrono::milliseconds(500);

// Codes are compared exactly, with no look at base classes, so a further kind of device has to be
// listed here before make() accepts it.
bool isDeviceClass(platform::audio::FourCharCode classID) {
    for (const auto deviceClass : {fourCharCode("adev"), fourCharCode("asub"), fourCharCode("aagg"),
                                   fourCharCode("endp"), fourCharCode("edev")}) {
        if (classID == deviceClass) return true;
    }
    return false;
}

} // namespace

// The base is initialised before the members, so pool->system() is read before the pointer is
// moved into pool_.
AudioDevice::AudioDevice(ObjectID id, std::shared_ptr<AudioObjectPool> pool)
    : AudioObject(id, pool->system()), pool_(std::move(pool)) {}

// Returns null when the class can't be read or isn't a device's. Such an object never entered the
// pool, yet its destructor still asks for removal, passing its own address with the ID.
std::shared_ptr<AudioDevice> AudioDevice::make(ObjectID id, const std::shared_ptr<AudioObjectPool>& pool) {
    std::shared_ptr<AudioDevice> device(new AudioDevice(id, pool));
    const auto classID = device->classID();
    if (!classID || !isDeviceClass(*classID)) return nullptr;
    // The name is kept before anyone else can see the device.
    device->cachedDeviceName_ = device->name();
    pool->set(device);
    // Comes after the pool entry because the listener looks the device up there by ID; a change
    // reported earlier would find nothing.
    device->registerForNotifications();
    return device;
}

AudioDevice::~AudioDevice() {
    pool_->remove(objectID(), this);
    unregisterForNotifications();
}

// Prefers the current name, then the one kept by make(), which still serves when the device no
// longer answers.
std::string AudioDevice::description() const {
    return fmt::format("{} ({})", name().value_or(cachedDeviceName_.value_or("<Unknown Device Name>")), id());
}

std::optional<std::string> AudioDevice::uid() const {
    if (!hasProperty(address(selector::kUID))) return std::nullopt;
    return readProperty(address(selector::kUID), std::string());
}

std::optional<std::string> AudioDevice::modelUID() const {
    if (!hasProperty(address(selector::kModelUID))) return std::nullopt;
    return readProperty(address(selector::kModelUID), std::string());
}

std::optional<TransportType> AudioDevice::transportType() const {
    if (!hasProperty(address(selector::kTransport))) return std::nullopt;
    const auto code = readProperty(address(selector::kTransport), std::uint32_t{0});
    return code ? std::optional(transportTypeFromCode(*code)) : std::nullopt;
}

// An empty result means there is no mute control or it couldn't be read, which differs from false,
// a control that reads 0.
std::optional<bool> AudioDevice::isMuted(std::uint32_t channel, Scope scope) const {
    const auto at = address(selector::kMute, scope, channel);
    if (!hasProperty(at)) return std::nullopt;
    const auto value = readProperty(at, std::uint32_t{0});
    return value ? std::optional(*value != 0) : std::nullopt;
}

// Mute goes through changeVolume() too, so observers hear of it as a volume change.
bool AudioDevice::setMute(bool mute, std::uint32_t channel, Scope scope) const {
    const auto at = address(selector::kMute, scope, channel);
    return changeVolume(at, [&] { return writeProperty(at, mute); });
}

std::optional<float> AudioDevice::virtualMainVolume(Scope scope) const {
    const auto at = address(selector::kVirtualMainVolume, scope);
    if (!hasProperty(at)) return std::nullopt;
    return readProperty(at, 0.0F);
}

bool AudioDevice::setVirtualMainVolume(float volume, Scope scope) const {
    const auto at = address(selector::kVirtualMainVolume, scope);
    return changeVolume(at, [&] { return writeProperty(at, volume); });
}

// Announces a burst of writes once at each end. Writes at 0, 200 and 400 ms post one will-change
// at 0 ms and one did-change at about 900 ms, because each write cancels the pending item and
// schedules another. Without the property nothing is posted. A failed write still gets its
// did-change, so the pair is completed, and the result goes back to the caller.
bool AudioDevice::changeVolume(const PropertyAddress& at, const std::function<bool()>& write) const {
    if (!hasProperty(at)) return false;
    const auto change = pool_->volumeChange();
    auto& state = *change;
    bool announce = false;
    {
        UnfairLockGuard guard(state.lock);
        if (state.pending) state.pending->cancel();
        state.pending.reset();
        // exchange() returns the old flag, so only the write that finds it false makes the
        // announcement. The lock is released before posting, since an observer may change the
        // volume itself and come back to this lock.
        announce = !std::exchange(state.inProgress, true);
    }
    auto& center = platform::dispatch::NotificationCenter::defaultCenter();
    if (announce) center.post(platform::dispatch::Notification{.name = WexAudioWillChangeDeviceVolume, .object = id()});
    const bool written = write();
    // Weakly: the pending item the state holds must not keep the state alive.
    platform::dispatch::WorkItem didChange([id = id(), weakChange = std::weak_ptr(change)] {
        // The state is cleared before the post, so an observer that writes in response opens a new
        // burst with its own will-change. The ID is captured by value, so the device need not
        // outlive the delay.
        if (const auto alive = weakChange.lock()) {
            UnfairLockGuard guard(alive->lock);
            alive->inProgress = false;
            alive->pending.reset();
        }
        platform::dispatch::NotificationCenter::defaultCenter().post(
            platform::dispatch::Notification{.name = WexAudioDidChangeDeviceVolume, .object = id});
    });
    {
        UnfairLockGuard guard(state.lock);
        state.pending = didChange;
    }
    platform::dispatch::mainQueue().asyncAfter(kDidChangeDelay, didChange);
    return written;
}

// Collects volume, mute and play-through independently, so a device lacking one control still
// reports the others.
std::optional<VolumeControlInfo> AudioDevice::volumeControlInfo(std::uint32_t channel, Scope scope) const {
    VolumeControlInfo info;
    bool anyRead = false;
    auto& system = this->system();
    // Three outcomes: empty when the property is absent or the query fails, false when it exists
    // but is read-only, true when it can be set. A fixed volume thus gives hasVolume true and
    // canSetVolume false.
    const auto settable = [&](const PropertyAddress& at) -> std::optional<bool> {
        if (!system.hasProperty(objectID(), at)) return std::nullopt;
        try {
            return system.isSettable(objectID(), at);
        } catch (const AudioObjectError&) {
            return std::nullopt;
        }
    };
    // Also records that a read succeeded, which decides at the end whether there is a result.
    const auto flag = [&](const PropertyAddress& at) -> std::optional<bool> {
        const auto value = platform::audio::readValue<std::uint32_t>(system, objectID(), at);
        if (!value) return std::nullopt;
        anyRead = true;
        return *value != 0;
    };
    const auto volumeAt = address(selector::kVolumeScalar, scope, channel);
    if (const auto canSet = settable(volumeAt)) {
        info.hasVolume = true;
        info.canSetVolume = *canSet;
        const auto value = platform::audio::readValue<float>(system, objectID(), volumeAt);
        // NaN and infinity are treated like a failed read and leave the default volume in place.
        if (value && std::isfinite(*value)) {
            info.volume = *value;
            anyRead = true;
        }
    }
    const auto muteAt = address(selector::kMute, scope, channel);
    if (const auto canSet = settable(muteAt)) {
        info.canMute = *canSet;
        info.isMuted = flag(muteAt).value_or(false);
    }
    const auto thruAt = address(selector::kPlayThru, scope, channel);
    if (const auto canSet = settable(thruAt)) {
        info.canPlayThrough = *canSet;
        info.isPlayThroughSet = flag(thruAt).value_or(false);
    }
    // Existence alone isn't enough: a device whose only control is a volume that reads NaN yields
    // nothing, although hasVolume was set.
    if (!anyRead) return std::nullopt;
    return info;
}

// Distinguishes an empty list, a device with no streams in this scope, from an empty optional,
// when the property is missing or the query fails.
std::optional<std::vector<std::shared_ptr<AudioStream>>> AudioDevice::streams(Scope scope) const {
    const auto at = address(selector::kStreams, scope);
    if (!hasProperty(at)) return std::nullopt;
    std::vector<ObjectID> ids;
    try {
        if (system().getSize(objectID(), at) == 0) return std::vector<std::shared_ptr<AudioStream>>{};
        ids = platform::audio::getIDs(system(), objectID(), at);
    } catch (const AudioObjectError&) {
        return std::nullopt;
    }
    std::vector<std::shared_ptr<AudioStream>> streams;
    for (const ObjectID streamID : ids) {
        // Streams the pool can't supply are left out, so the list may be shorter than the IDs.
        if (auto stream = pool_->stream(streamID)) streams.push_back(std::move(stream));
    }
    return streams;
}

// Sums the channels of the streams in the scope: streams of 2 and 6 channels give 8. A stream that
// can't be read adds 0 instead of failing the total.
std::uint32_t AudioDevice::channels(Scope scope) const {
    const auto streams = this->streams(scope);
    if (!streams) return 0;
    std::uint32_t count = 0;
    auto& system = this->system();
    for (const auto& stream : *streams) {
        const auto directionAt = address(selector::kDirection);
        if (!system.hasProperty(stream->objectID(), directionAt)) continue;
        const auto direction = platform::audio::readValue<std::uint32_t>(system, stream->objectID(), directionAt);
        if (!direction || *direction > 1) continue;
        WexBase::Data format;
        // The format is asked for in the stream's own direction, 0 for output and 1 for input; the
        // scope argument only selects the streams.
        const auto formatAt = address(selector::kPhysicalFormat, *direction == 0 ? Scope::output : Scope::input);
        try {
            format = system.get(stream->objectID(), formatAt);
        } catch (const AudioObjectError&) {
            continue;
        }
        // The exact size check keeps the copy below within the buffer, and memcpy makes no demand
        // on the alignment of the bytes.
        if (format.size() != platform::audio::objectclass::kFormatSize) continue;
        std::uint32_t streamChannels = 0;
        std::memcpy(&streamChannels, format.data() + platform::audio::objectclass::kFormatChannelsOffset,
                    sizeof streamChannels);
        count += streamChannels;
    }
    return count;
}

// Throws where the other getters return an empty result. The message carries the OSStatus when the
// read fails and omits it when the read succeeds but gives no positive PID.
std::int32_t AudioDevice::nowPlayingProcessIdentifier() const {
    std::int32_t pid = -1;
    try {
        pid = platform::audio::getValue<std::int32_t>(system(), objectID(), address(fourCharCode("acsc")));
    } catch (const AudioObjectError& error) {
        throw LodoFoundation::TextError(
            fmt::format("Couldn't determine PID of now playing process (OSStatus {})", osStatus(error)));
    }
    if (pid <= 0) throw LodoFoundation::TextError("Couldn't determine PID of now playing process");
    return pid;
}

// The default is a property of the system object holding a device ID; if it can't be read, the
// answer is false.
bool AudioDevice::isDefault(platform::audio::FourCharCode selector) const {
    const auto current = platform::audio::readValue<ObjectID>(system(), kSystemObject, address(selector));
    return current && *current == id();
}

bool AudioDevice::isDefaultInputDevice() const { return isDefault(selector::kDefaultInput); }
bool AudioDevice::isDefaultOutputDevice() const { return isDefault(selector::kDefaultOutput); }
bool AudioDevice::isDefaultSystemOutputDevice() const { return isDefault(selector::kDefaultSystemOutput); }
void AudioDevice::setIsDefaultInputDevice(bool) { setDefaultDevice(selector::kDefaultInput); }
void AudioDevice::setIsDefaultOutputDevice(bool) { setDefaultDevice(selector::kDefaultOutput); }
void AudioDevice::setIsDefaultSystemOutputDevice(bool) { setDefaultDevice(selector::kDefaultSystemOutput); }

// Writes this device's ID into the system object's property and turns a refusal into false.
bool AudioDevice::setDefaultDevice(platform::audio::FourCharCode selector) const {
    try {
        platform::audio::setValue(system(), kSystemObject, address(selector), id());
        return true;
    } catch (const AudioObjectError&) {
        return false;
    }
}

bool AudioDevice::isRegisteredForNotifications() const { return listener_.isRegistered(); }

void AudioDevice::registerForNotifications() {
    if (isRegisteredForNotifications()) unregisterForNotifications();
    const bool installed = installObjectListener(
        listener_, *this,
        [weakPool = std::weak_ptr(pool_)](ObjectID id) {
            const auto pool = weakPool.lock();
            return pool ? pool->get(id) : nullptr;
        },
        &deviceNotificationName);
    // A failed installation is only logged; the device stays usable but reports no changes.
    if (!installed) objectLayerLog().notice(fmt::format("Unable to add property listener for {}.", description()));
}

// The listener is removed only while the device reports itself alive. If that property is missing,
// unreadable or 0, listener_ is left untouched.
void AudioDevice::unregisterForNotifications() {
    if (!isRegisteredForNotifications()) return;
    const auto alive = address(selector::kIsAlive);
    if (!hasProperty(alive)) return;
    const auto isAlive = readProperty(alive, std::uint32_t{0});
    if (!isAlive || *isAlive == 0) return;
    listener_.remove();
}

} // namespace WexAudio
