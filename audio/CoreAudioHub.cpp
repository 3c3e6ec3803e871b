/*
 * Answers queries about audio devices from the system object and reports its changes as
 * notifications. IDs read from the system become AudioDevice objects through the shared pool.
 * CoreAudioHub creates an AudioHardware on the same pool and starts it in its constructor. That
 * monitor keeps a list of known devices, compares it by ID with a fresh list when the system's
 * owned objects change, and posts what was added and removed.
 */
#include "audio/CoreAudioHub.hpp"

#include "audio/ObjectLayerLog.hpp"
#include "platform/audio/Selectors.hpp"
#include "platform/dispatch/NotificationCenter.hpp"

#include <algorithm>
#include <stdexcept>

namespace WexAudio {

namespace selector = platform::audio::selector;
using platform::audio::kSystemObject;
using WexBase::UnfairLockGuard;

namespace {

bool containsID(const std::vector<std::shared_ptr<AudioDevice>>& devices, ObjectID id) {
    return std::any_of(devices.begin(), devices.end(), [id](const auto& device) { return device->id() == id; });
}

std::vector<std::shared_ptr<AudioDevice>> devicesOf(AudioObjectPool& pool) {
    std::vector<std::shared_ptr<AudioDevice>> devices;
    for (const ObjectID id : CoreAudioHub::deviceIDs(*pool.system())) {
        // An ID for which the pool gives no object is skipped, so the result can be shorter than
        // the list of IDs.
        if (auto device = pool.device(id)) devices.push_back(std::move(device));
    }
    return devices;
}

} // namespace

// MARK: - AudioHardware

AudioHardware::AudioHardware(std::shared_ptr<AudioObjectPool> pool) : pool_(std::move(pool)) {}

// The listener's callback holds a raw pointer to this object, so it has to be removed before the
// members it uses are destroyed.
AudioHardware::~AudioHardware() { listener_.remove(); }

std::vector<std::shared_ptr<AudioDevice>> AudioHardware::allKnownDevices() const {
    UnfairLockGuard guard(updateLock_);
    return allKnownDevices_;
}

bool AudioHardware::isRegisteredForNotifications() const { return listener_.isRegistered(); }

std::vector<std::shared_ptr<AudioDevice>> AudioHardware::allDevices() const { return devicesOf(*pool_); }

void AudioHardware::enableDeviceMonitoring() {
    // Held across both registering and filling: a list change that arrives in between waits in
    // handle() and is then compared with the filled list, not with an empty one.
    UnfairLockGuard guard(updateLock_);
    registerForNotifications();
    auto devices = allDevices();
    allKnownDevices_.insert(allKnownDevices_.end(), devices.begin(), devices.end());
}

void AudioHardware::registerForNotifications() {
    // An earlier listener goes first, so one change is not reported twice.
    if (isRegisteredForNotifications()) unregisterForNotifications();
    const bool installed = listener_.adopt([&] {
        // With wildcards for selector, scope and element, one listener hears every property change
        // of the system object; handle() picks out the four it acts on.
        return pool_->system()->addListener(
            kSystemObject, {platform::audio::kWildcard, platform::audio::kWildcard, platform::audio::kWildcardElement},
            [this](ObjectID, const std::vector<PropertyAddress>& changed) { handle(changed); });
    });
    // A failure is only logged. enableDeviceMonitoring() still fills the list, which then gets no
    // updates.
    if (!installed) objectLayerLog().error("Unable to add property listener for systemObjectID");
}

void AudioHardware::unregisterForNotifications() { listener_.remove(); }

void AudioHardware::handle(const std::vector<PropertyAddress>& changed) {
    // Calling front() on an empty vector is undefined behaviour, so this test has to come first.
    if (changed.empty()) return;
    auto& center = platform::dispatch::NotificationCenter::defaultCenter();
    // Only the first changed address counts.
    switch (changed.front().selector) {
    case selector::kDefaultInput:
        center.post(CoreAudioHub::defaultInputDeviceChanged, this);
        return;
    case selector::kDefaultOutput:
        center.post(CoreAudioHub::defaultOutputDeviceChanged, this);
        return;
    case selector::kDefaultSystemOutput:
        center.post(CoreAudioHub::defaultSystemOutputDeviceChanged, this);
        return;
    // The one case that goes on to the list comparison below; the others have returned.
    case selector::kOwnedObjects:
        break;
    default:
        return;
    }
    AudioDeviceListChange change;
    {
        UnfairLockGuard guard(updateLock_);
        // Read under the lock, so two updates cannot apply their lists in the wrong order. With
        // devices 1 and 2 known and 2 and 3 read, 3 is added, 1 is removed, and the known list
        // becomes 2 and 3.
        const auto latest = allDevices();
        for (const auto& device : latest) {
            if (!containsID(allKnownDevices_, device->id())) change.addedDevices.push_back(device);
        }
        // Removed devices are taken from the known list, as the fresh one no longer has them. The
        // change shares ownership, so the objects outlive the erase below and reach the observers.
        for (const auto& device : allKnownDevices_) {
            if (!containsID(latest, device->id())) change.removedDevices.push_back(device);
        }
        allKnownDevices_.insert(allKnownDevices_.end(), change.addedDevices.begin(), change.addedDevices.end());
        for (const auto& gone : change.removedDevices) {
            std::erase_if(allKnownDevices_, [&](const auto& device) { return device->id() == gone->id(); });
        }
    }
    // Posted after the lock is released, so an observer can call allKnownDevices() without a
    // deadlock. It is posted even if nothing was added or removed.
    center.post({.name = CoreAudioHub::deviceListChanged, .sender = this, .object = std::move(change)});
}

// MARK: - CoreAudioHub

CoreAudioHub::CoreAudioHub(Options options) : pool_(std::move(options.pool)) {
    if (!pool_) throw std::invalid_argument("CoreAudioHub needs an audio object pool");
    hardware_ = std::make_unique<AudioHardware>(pool_);
    // Notifications can be posted from here on, even before this constructor returns.
    hardware_->enableDeviceMonitoring();
}

std::vector<ObjectID> CoreAudioHub::deviceIDs(const platform::audio::AudioObjectSystem& system) {
    const PropertyAddress devices{selector::kDevices};
    try {
        // A size too small for one ID means no devices, and the list is then not requested.
        if (system.getSize(kSystemObject, devices) < sizeof(ObjectID)) return {};
        return platform::audio::getIDs(system, kSystemObject, devices);
    } catch (const platform::audio::AudioObjectError&) {
        return {};
    }
}

std::vector<std::shared_ptr<AudioDevice>> CoreAudioHub::allDevices() const { return devicesOf(*pool_); }

std::vector<std::shared_ptr<AudioDevice>> CoreAudioHub::allInputDevices() const {
    auto devices = allDevices();
    // Devices are sorted by channel count, so one with both input and output channels is in both
    // lists.
    std::erase_if(devices, [](const auto& device) { return device->channels(Scope::input) == 0; });
    return devices;
}

std::vector<std::shared_ptr<AudioDevice>> CoreAudioHub::allOutputDevices() const {
    auto devices = allDevices();
    std::erase_if(devices, [](const auto& device) { return device->channels(Scope::output) == 0; });
    return devices;
}

// Shared by the three default getters, which differ only in the selector. Null means that the
// value could not be read, that there is no default, or that the pool gave no object.
std::shared_ptr<AudioDevice> CoreAudioHub::defaultDevice(platform::audio::FourCharCode selector) const {
    const auto id = platform::audio::readValue<ObjectID>(*pool_->system(), kSystemObject, {selector});
    // The unknown object stands for "no default device": there is nothing to read of it.
    if (!id || *id == platform::audio::kUnknownObject) return nullptr;
    return pool_->device(*id);
}

std::shared_ptr<AudioDevice> CoreAudioHub::defaultInputDevice() const { return defaultDevice(selector::kDefaultInput); }
std::shared_ptr<AudioDevice> CoreAudioHub::defaultOutputDevice() const {
    return defaultDevice(selector::kDefaultOutput);
}
std::shared_ptr<AudioDevice> CoreAudioHub::defaultSystemOutputDevice() const {
    return defaultDevice(selector::kDefaultSystemOutput);
}

std::shared_ptr<AudioDevice> CoreAudioHub::device(const std::string& withUID) const {
    // The UID goes along as the query's input bytes, so the system does the lookup and no device
    // list is walked here.
    const auto id = platform::audio::readValue<ObjectID>(*pool_->system(), kSystemObject, {selector::kDeviceForUID},
                                                         platform::audio::bytesOf(withUID));
    if (!id || *id == platform::audio::kUnknownObject) return nullptr;
    return pool_->device(*id);
}

} // namespace WexAudio
