#include "helper/Audio/HelperInputLock.hpp"

#include "audio/InputLock/DefaultAudioInputLockRoutingProvider.hpp"

#include "WexBase/Error.hpp"

#include <stdexcept>

namespace WexloHelper {

std::shared_ptr<HelperInputLock> HelperInputLock::make(
    std::shared_ptr<WexAudio::DefaultAudioInputLockRoutingProvider> provider, Options options) {
    if (!provider) throw std::invalid_argument("HelperInputLock needs the input routing provider");
    std::shared_ptr<HelperInputLock> lock(new HelperInputLock(std::move(provider), std::move(options)));
    lock->start();
    return lock;
}

HelperInputLock::HelperInputLock(std::shared_ptr<WexAudio::DefaultAudioInputLockRoutingProvider> provider, Options options)
    : provider_(std::move(provider)), options_(std::move(options)) {}

// The last holder may be a check on the queue itself: no wait here.
HelperInputLock::~HelperInputLock() { inputs_.cancel(); }

void HelperInputLock::start() {
    on_ = options_.settings().enabled;
    // The provider announces a value before it stores it: the value travels,
    // with the settings as they stand at the change.
    inputs_ = provider_->currentInputRouteUID().sink([weak = weak_from_this()](const std::optional<std::string>& uid) {
        const auto self = weak.lock();
        if (!self) return;
        self->queue_.async([weak = std::weak_ptr(self), uid, settings = self->options_.settings()] {
            if (const auto lock = weak.lock()) lock->check(uid, settings, Cause::announced);
        });
    });
}

void HelperInputLock::settingsChanged() {
    // The default input travels with the settings, both as they are now: by
    // the time the check runs, the input may have moved on (its move then
    // announced after).
    queue_.async([weak = weak_from_this(), settings = options_.settings(), current = provider_->readCurrentInputRouteUID()] {
        if (const auto lock = weak.lock()) lock->check(current, settings, Cause::settingsChanged);
    });
}

void HelperInputLock::stop() {
    inputs_.cancel();
    queue_.sync([this] { stopped_ = true; });
}

std::optional<std::string> HelperInputLock::lockedDevice(const Settings& settings) const {
    for (const auto& candidate : {settings.primary, settings.secondary, held_}) {
        if (candidate && provider_->isRouteAvailable(*candidate)) return candidate;
    }
    return std::nullopt;
}

void HelperInputLock::check(const std::optional<std::string>& current, const Settings& settings, Cause cause) {
    WEX_ASSERT_ON_QUEUE(queue_);
    if (stopped_) return;
    // A settings change reads the default input as it is; the announcements
    // that held_ follows can lag behind it (the sound server's mirror changes
    // before its change is announced), so when the change turns the lock on,
    // the input it read is the one to keep, not the last one announced.
    const bool settingsChange = cause == Cause::settingsChanged;
    const bool turnedOn = settingsChange && settings.enabled && !on_;
    if (settingsChange) on_ = settings.enabled;
    // No input known yet (the sound server's devices still loading): nothing
    // moved, so nothing is put back or shown.
    if (!current) return;
    if (!settings.enabled || !held_ || turnedOn) {
        // Off, just turned on, or on with nothing held yet: the input as it
        // is now is the one to keep.
        held_ = current;
        if (!settings.enabled) return;
    }
    const auto locked = lockedDevice(settings);
    if (!locked || locked == current) return;
    try {
        provider_->setCurrentInputRoute(*locked);
    } catch (const WexBase::Error& error) {
        return options_.say("the audio input lock could not keep its input: " + error.errorDescription());
    } catch (const std::exception& error) {
        return options_.say(std::string("the audio input lock could not keep its input: ") + error.what());
    }
    const auto route = provider_->route(*locked);
    options_.restored(route ? route->name : *locked);
}

} // namespace WexloHelper
