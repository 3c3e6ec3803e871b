/*
 * Keeps a published copy of the default input device's UID in step with the audio hub, and answers
 * queries and changes by UID. make() reads the value once, then observes the hub's change
 * notification, whose handler repeats the read. setCurrentInputRoute() only asks the device to
 * become the default; the published value follows from the notification, not from the setter. The
 * queries ask the hub afresh on each call and leave the published value alone.
 */
#include "audio/InputLock/DefaultAudioInputLockRoutingProvider.hpp"

#include "audio/CoreAudioHub.hpp"
#include "platform/audio/Selectors.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include <algorithm>
#include <stdexcept>

namespace WexAudio {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

} // namespace

std::shared_ptr<DefaultAudioInputLockRoutingProvider> DefaultAudioInputLockRoutingProvider::make(
    WexFoundation::DiskLog logger, Options options) {
    // Checked before construction because the constructor dereferences options.ca to bind its
    // reference.
    if (!options.ca) throw std::invalid_argument("DefaultAudioInputLockRoutingProvider needs the audio hub");
    auto* center = options.center ? options.center : &platform::dispatch::NotificationCenter::defaultCenter();
    std::shared_ptr<DefaultAudioInputLockRoutingProvider> provider(
        new DefaultAudioInputLockRoutingProvider(std::move(logger), options));
    provider->readCurrentInputRoute();
    // The provider owns the observer's token, so a strong capture could form a cycle and keep the
    // destructor from running.
    std::weak_ptr<DefaultAudioInputLockRoutingProvider> weak = provider;
    provider->cancellables_.push_back(center->addObserver(
        CoreAudioHub::defaultInputDeviceChanged, nullptr, platform::dispatch::mainQueue(),
        [weak](const platform::dispatch::Notification&) {
            if (auto self = weak.lock()) self->readCurrentInputRoute();
        }));
    return provider;
}

DefaultAudioInputLockRoutingProvider::DefaultAudioInputLockRoutingProvider(WexFoundation::DiskLog logger, Options options)
    : logger_(std::move(logger)), ca_(*options.ca) {}

DefaultAudioInputLockRoutingProvider::~DefaultAudioInputLockRoutingProvider() {
    // Cleared by hand so that the observation ends before the last log line; left to member
    // destruction, it would end after this body.
    cancellables_.clear();
    logger_.log("👋🏻 Bye");
}

std::optional<std::string> DefaultAudioInputLockRoutingProvider::readCurrentInputRouteUID() const {
    const auto device = ca_.defaultInputDevice();
    return device ? device->uid() : std::nullopt;
}

void DefaultAudioInputLockRoutingProvider::readCurrentInputRoute() {
    const auto device = ca_.defaultInputDevice();
    if (!device) {
        logger_.warningLog("No input route");
        currentInputRouteUID_.set(std::nullopt);
        return;
    }
    // A device can be present while its UID is not. Both this case and a missing device publish
    // nullopt; only the log tells them apart, with an error here and a warning there.
    if (auto uid = device->uid()) {
        logger_.log("Current input route: " + *uid);
        currentInputRouteUID_.set(std::move(uid));
        return;
    }
    logger_.errorLog("Input route device temporarily has no UID; waiting for Core Audio to publish a valid route. " +
                     device->description());
    currentInputRouteUID_.set(std::nullopt);
}

std::vector<std::string> DefaultAudioInputLockRoutingProvider::availableRouteUIDs() const {
    std::vector<std::string> uids;
    for (const auto& device : ca_.allInputDevices()) {
        // Devices without a UID are left out, so isRouteAvailable() cannot match them.
        if (auto uid = device->uid()) uids.push_back(std::move(*uid));
    }
    return uids;
}

bool DefaultAudioInputLockRoutingProvider::isRouteAvailable(const std::string& uid) const {
    const auto uids = availableRouteUIDs();
    return std::find(uids.begin(), uids.end(), uid) != uids.end();
}

void DefaultAudioInputLockRoutingProvider::setCurrentInputRoute(const std::string& uid) {
    logger_.log("Set input route to " + quoted(uid));
    const auto device = ca_.device(uid);
    if (!device) throw LodoFoundation::TextError("Device not found with UID " + quoted(uid) + ".");
    if (!device->setDefaultDevice(platform::audio::selector::kDefaultInput)) {
        throw LodoFoundation::TextError("Core Audio rejected the request to set " + quoted(uid) +
                                        " as the default input device.");
    }
}

std::optional<AudioRoute> DefaultAudioInputLockRoutingProvider::route(const std::string& uid) const {
    const auto device = ca_.device(uid);
    if (!device) return std::nullopt;
    return AudioRoute(device, AudioRoute::Scope::input);
}

} // namespace WexAudio
