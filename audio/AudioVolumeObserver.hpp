#pragma once

// Watches the volume ('vmvc') and the mute state ('mute') of one device in
// one direction and reports every distinct (volume, muted) pair to a
// callback on the main queue.
//
// GUARANTEES
// - The first report is (0, not muted) marked initial; every later one is
//   not initial and differs from the one before, in order.
// - Listener callbacks are debounced by 10 ms on the main queue; each quiet
//   burst gives one pair of reads off the main queue, whose values are then
//   published on the main queue. A failed read leaves its value unchanged.
// - Once its listeners are in, the observer refreshes once, so the device's
//   real values follow the initial report without waiting for a change.
// - Releasing the observer removes its listeners and ends its refreshes.
//
//   auto observer = AudioVolumeObserver::make(device->id(), Scope::output,
//       [](ObjectID id, float volume, bool muted, bool initial) { show(volume, muted); }, {.system = system});

#include "audio/Scope.hpp"
#include "platform/audio/AudioObjectSystem.hpp"

#include "WexFoundation/Concurrency/Published.hpp"
#include "WexFoundation/Concurrency/ThreadSafe.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UUID.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace WexAudio {

// One installed listener.
struct AudioObservation {
    WexBase::UUID id;
    platform::audio::PropertyAddress address;
    std::shared_ptr<WexBase::Cancellable> block;
    friend bool operator==(const AudioObservation& a, const AudioObservation& b) { return a.id == b.id; }
};

class AudioVolumeObserver : public std::enable_shared_from_this<AudioVolumeObserver> {
public:
    using Callback = std::function<void(platform::audio::ObjectID deviceID, float volume, bool isMuted, bool initial)>;

    struct Options {
        std::shared_ptr<platform::audio::AudioObjectSystem> system;  // required
        // Where the reads run; null: a utility queue of the observer's own.
        std::optional<platform::dispatch::DispatchQueue> readQueue;
    };

    // Null when neither property could be listened to. Throws
    // std::invalid_argument without the audio system.
    static std::shared_ptr<AudioVolumeObserver> make(platform::audio::ObjectID deviceID, Scope scope,
                                                     Callback callback, Options options);
    ~AudioVolumeObserver();

    platform::audio::ObjectID deviceID() const { return deviceID_; }
    Scope scope() const { return scope_; }
    const WexFoundation::Published<float>& volume() const { return volume_; }
    const WexFoundation::Published<bool>& isMuted() const { return isMuted_; }

private:
    struct Trigger {
        friend bool operator==(const Trigger&, const Trigger&) = default;
    };

    AudioVolumeObserver(platform::audio::ObjectID deviceID, Scope scope, Callback callback, Options options);
    std::optional<AudioObservation> addObservation(platform::audio::FourCharCode selector);
    void startRefreshing();
    void refresh();
    void stop();

    const platform::audio::ObjectID deviceID_;
    const Scope scope_;
    const Callback callback_;
    const std::shared_ptr<platform::audio::AudioObjectSystem> system_;
    const platform::dispatch::DispatchQueue readQueue_;
    WexFoundation::Subject<Trigger> callbackSubject_;
    WexFoundation::ThreadSafe<std::vector<AudioObservation>> observations_;
    WexFoundation::ThreadSafe<bool> initialReportSent_{false};
    WexFoundation::ThreadSafe<std::shared_ptr<WexBase::Cancellable>> callbackTask_;
    WexFoundation::ThreadSafe<std::vector<std::shared_ptr<WexBase::Cancellable>>> cancellables_;
    WexFoundation::Published<float> volume_{0.0F};
    WexFoundation::Published<bool> isMuted_{false};
};

} // namespace WexAudio
