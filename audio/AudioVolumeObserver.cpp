/*
 * Runs a loop from device change to callback: a listener sends a trigger, the debounced trigger
 * starts refresh(), the values are read on readQueue_ and published on the main queue, and the
 * combined pair goes to callback_. The queued steps hold the observer weakly, so once it is
 * released, work that has not started yet does nothing. make() sets up the report and refresh
 * subscriptions before the listeners, so that no trigger is sent with nobody subscribed.
 */
#include "audio/AudioVolumeObserver.hpp"

#include "audio/AudioObject.hpp"

#include "platform/audio/Selectors.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "WexFoundation/Concurrency/PublisherOperators.hpp"

#include <cmath>
#include <stdexcept>

namespace WexAudio {

using platform::dispatch::mainQueue;
namespace selector = platform::audio::selector;

namespace {
constexpr auto kDebounce = std::chrono::milliseconds(10);
} // namespace

std::shared_ptr<AudioVolumeObserver> AudioVolumeObserver::make(platform::audio::ObjectID deviceID, Scope scope,
                                                               Callback callback, Options options) {
    if (!options.system) throw std::invalid_argument("AudioVolumeObserver needs the audio system");
    // The subscriptions are made here and not in the constructor, because weak_from_this() works
    // only once a shared_ptr owns the object.
    std::shared_ptr<AudioVolumeObserver> observer(
        new AudioVolumeObserver(deviceID, scope, std::move(callback), std::move(options)));
    const std::weak_ptr<AudioVolumeObserver> weak = observer;

    // Every distinct pair reaches the owner on the main queue; the first is marked initial.
    auto pairs = WexFoundation::receiveOn(
        WexFoundation::removeDuplicates(WexFoundation::combineLatest(observer->volume_.publisher(),
                                                                     observer->isMuted_.publisher())),
        mainQueue());
    auto reports = std::make_shared<WexBase::Cancellable>(pairs.sink([weak](const std::pair<float, bool>& pair) {
        const auto self = weak.lock();
        if (!self) return;
        // exchange() returns the old flag and sets it in one locked step: the first pair gets
        // false, so initial is true, and later pairs get true.
        const bool wasSent = self->initialReportSent_.withLock([](bool& sent) { return std::exchange(sent, true); });
        self->callback_(self->deviceID_, pair.first, pair.second, !wasSent);
    }));
    observer->cancellables_.withLock([&](auto& tokens) { tokens.push_back(std::move(reports)); });

    observer->startRefreshing();

    std::vector<AudioObservation> collected;
    collected.reserve(2);
    for (const auto selector : {selector::kVirtualMainVolume, selector::kMute}) {
        if (auto observation = observer->addObservation(selector)) collected.push_back(std::move(*observation));
    }
    // One listener is enough: a device without a mute property is still watched for volume.
    if (collected.empty()) return nullptr;
    observer->observations_.setValue(std::move(collected));
    // Without this the owner would see (0, not muted) until the device first changes.
    observer->callbackSubject_.send({});
    return observer;
}

AudioVolumeObserver::AudioVolumeObserver(platform::audio::ObjectID deviceID, Scope scope, Callback callback,
                                         Options options)
    : deviceID_(deviceID), scope_(scope), callback_(std::move(callback)),
      system_(std::move(options.system)),
      readQueue_(options.readQueue ? *options.readQueue
                                   : platform::dispatch::DispatchQueue(
                                         "AudioVolumeObserver",
                                         {.qualityOfService = platform::dispatch::QualityOfService::utility})) {}

AudioVolumeObserver::~AudioVolumeObserver() { stop(); }

std::optional<AudioObservation> AudioVolumeObserver::addObservation(platform::audio::FourCharCode selector) {
    // Scopes other than input are watched as output. refresh() maps the scope in the same way, so
    // it reads the properties that are listened to.
    const PropertyAddress at = address(selector, scope_ == Scope::input ? Scope::input : Scope::output);
    if (!system_->hasProperty(deviceID_, at)) return std::nullopt;
    WexBase::Cancellable token;
    try {
        token = system_->addListener(
            deviceID_, at, mainQueue(),
            [weak = weak_from_this()](platform::audio::ObjectID, const std::vector<PropertyAddress>&) {
                // Carries no value; both listeners share this subject, so a volume and a mute
                // change close together cause one refresh.
                if (const auto self = weak.lock()) self->callbackSubject_.send({});
            });
    } catch (const platform::audio::AudioObjectError&) {
        return std::nullopt;
    }
    return AudioObservation{WexBase::UUID(), at, std::make_shared<WexBase::Cancellable>(std::move(token))};
}

void AudioVolumeObserver::startRefreshing() {
    // Triggers at 0, 4 and 9 ms give one refresh at about 19 ms, since each restarts the 10 ms
    // wait.
    auto task = WexFoundation::debounce(callbackSubject_.publisher(), kDebounce, mainQueue())
                    .sink([weak = weak_from_this()](const Trigger&) {
                        if (const auto self = weak.lock()) self->refresh();
                    });
    // Replacing the task ends the one before.
    callbackTask_.setValue(std::make_shared<WexBase::Cancellable>(std::move(task)));
}

void AudioVolumeObserver::refresh() {
    readQueue_.async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        const Scope direction = self->scope_ == Scope::input ? Scope::input : Scope::output;
        std::optional<float> volume = platform::audio::readValue<float>(
            *self->system_, self->deviceID_, address(selector::kVirtualMainVolume, direction));
        if (volume && !std::isfinite(*volume)) volume.reset();
        const std::optional<std::uint32_t> mute =
            platform::audio::readValue<std::uint32_t>(*self->system_, self->deviceID_, address(selector::kMute, direction));
        mainQueue().async([weak, volume, mute] {
            const auto self = weak.lock();
            if (!self) return;
            // The values are set one after the other, so when both change two pairs go out: from
            // (0.2, false) to (0.5, true) by way of (0.5, false).
            if (volume) self->volume_.set(*volume);
            if (mute) self->isMuted_.set(*mute == 1);
        });
    });
}

void AudioVolumeObserver::stop() {
    // Stops the refreshes first, so that no trigger starts a new one while the listeners are
    // removed.
    callbackTask_.setValue(nullptr);
    // Each observation's token removes its listener as it goes.
    observations_.setValue({});
    cancellables_.setValue({});
}

} // namespace WexAudio
