/*
 * Wires a router to simulated or recording collaborators and gives tests the helpers to change the
 * system and watch the result. A test changes values with setDefault() or setVolume(), which can
 * also fire the matching notification; the router reacts on its queues, and takeEvents() waits for
 * it to be idle before emptying the stream. Work on other queues needs the polling helpers
 * instead. The members are initialised in declaration order and later ones use earlier ones, so
 * they cannot be reordered freely.
 */
#pragma once
// A router over the in-memory audio system, with a recording plug-in
// transport, a main queue on a manual clock and a subscriber of its events.
#include "audio/AdaptiveVolume/AdaptiveVolumeController.hpp"
#include "audio/BTAudioHAL/BTAudioHALClient.hpp"
#include "audio/Router/AudioRouter.hpp"
#include "audio/Router/SilencePlayer.hpp"
#include "audio/Routes/AudioDeviceBluetoothAddress.hpp"
#include "audio/SpatialAudio/SystemCodecDescriptionFetcher.hpp"
#include "audio/tests/AudioTestFixture.hpp"
#include "platform/audio/RecordingAudioPluginTransport.hpp"
#include "platform/audio/RecordingStreamPlayer.hpp"
#include <thread>

namespace WexAudio::testing {

// The events of one case, in order.
template <class Case>
std::vector<Case> only(const std::vector<AudioRouter::Event>& events) {
    std::vector<Case> found;
    for (const auto& event : events) {
        // get_if gives null for the other cases of the variant, so those are skipped; a match is
        // copied, and the input list stays as it was.
        if (const auto* wanted = std::get_if<Case>(&event.value)) found.push_back(*wanted);
    }
    return found;
}

class AudioRouterTest : public AudioLayerTest {
protected:
    using Event = AudioRouter::Event;

    // For a Bluetooth device pass the transport "blue" and a UID that starts with the address,
    // such as "AA-BB-CC-DD-EE-01:output"; the tests rely on that pair to get an address for the
    // device.
    ObjectID addOutput(const std::string& uid, platform::audio::FourCharCode transport = fourCharCode("bltn")) {
        return system_->addDevice({.uid = uid, .name = uid, .transport = transport, .outputChannels = 2});
    }
    ObjectID addInput(const std::string& uid, platform::audio::FourCharCode transport = fourCharCode("bltn")) {
        return system_->addDevice({.uid = uid, .name = uid, .transport = transport, .inputChannels = 1});
    }
    // Uses the same pool as hub_, so tests and router draw their device objects from one place.
    std::shared_ptr<AudioDevice> device(ObjectID id) { return pool_->device(id); }

    // Makes the device the default of the selector and reports it, as the sound server would.
    void setDefault(platform::audio::FourCharCode selector, ObjectID id, bool report = true) {
        // The value is stored before the report, so a listener that reads in response finds the
        // new default. Without a report the router learns of it just when it reads for itself.
        system_->setValue(platform::audio::kSystemObject, {selector}, id, true);
        if (report) system_->fire(platform::audio::kSystemObject, {{selector}});
    }
    ObjectID defaultOf(platform::audio::FourCharCode selector) {
        const WexBase::Data bytes = system_->get(platform::audio::kSystemObject, {selector});
        // Starts at 0 and copies no more bytes than both sides hold, so an empty or short value
        // cannot cause a read past its end.
        ObjectID id = 0;
        std::memcpy(&id, bytes.data(), std::min(bytes.size(), sizeof id));
        return id;
    }
    void setVolume(ObjectID id, platform::audio::FourCharCode scope, float volume, bool report = true) {
        // Both volume properties are set before either is reported; otherwise a listener to the
        // first report could still read the old value from the second property.
        system_->setValue(id, {selector::kVirtualMainVolume, scope}, volume, true);
        system_->setValue(id, {selector::kVolumeScalar, scope}, volume, true);
        if (!report) return;
        system_->fire(id, {{selector::kVolumeScalar, scope}});
        system_->fire(id, {{selector::kVirtualMainVolume, scope}});
    }

    // Discards the events of start-up, so a test that calls this sees what its own changes cause.
    // Call router_->activate() directly to keep them.
    void activate() {
        router_->activate();
        takeEvents();
    }
    // The events delivered so far.
    std::vector<Event> takeEvents(WexFoundation::AsyncStream<Event>& stream) {
        // Waiting comes first, because events of work still queued would otherwise turn up in a
        // later call.
        router_->waitUntilIdleForTesting();
        std::vector<Event> events;
        while (auto event = stream.tryNext()) events.push_back(std::move(*event));
        return events;
    }
    std::vector<Event> takeEvents() { return takeEvents(events_); }


    // For work of other queues (the volume observers' reads): polls until true or 5 s passed.
    template <class Predicate>
    bool eventually(Predicate predicate) {
        // Measures real time; the manual clock does not move while this polls, so advance it
        // beforehand if the awaited work depends on it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Waits for the plug-in messages that the detached pings send.
    std::size_t waitForPings(std::size_t count, std::chrono::milliseconds patience = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (transport_->sent().size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // An empty block run through the queue returns after the blocks queued before it, so the
        // count read next includes their messages. The result can exceed the count asked for,
        // which lets tests notice surplus pings.
        halQueue_.sync([] {});
        return transport_->sent().size();
    }

    // Shared by hal_ and waitForPings(), which relies on the client doing its work on this very
    // queue.
    platform::dispatch::DispatchQueue halQueue_{"hal"};
    // The adaptive volume controller's serial queue.
    platform::dispatch::DispatchQueue adaptiveQueue_{"adaptive volume"};
    std::shared_ptr<platform::audio::RecordingAudioPluginTransport> transport_ =
        std::make_shared<platform::audio::RecordingAudioPluginTransport>();
    std::shared_ptr<BTAudioHALClient> hal_ = BTAudioHALClient::make({.transport = transport_, .queue = halQueue_});
    std::shared_ptr<CoreAudioHub> hub_ = std::make_shared<CoreAudioHub>(CoreAudioHub::Options{.pool = pool_});
    // The silence of route requests, on the test's clock and the framework's own sound file.
    std::shared_ptr<platform::audio::RecordingStreamPlayer> streams_ =
        std::make_shared<platform::audio::RecordingStreamPlayer>();
    std::shared_ptr<SilencePlayer> silence_ = SilencePlayer::make({.player = streams_, .clock = clock_});
    // The router and this controller need each other. The lambda reads router_ when it is called,
    // not now, since router_ is declared further down and takes adaptive_ as an option; it must
    // not run before router_ is built.
    std::shared_ptr<AdaptiveVolumeController> adaptive_ =
        AdaptiveVolumeController::make({.router = [this] { return router_; }, .audioHAL = hal_, .serialQueue = adaptiveQueue_});
    std::shared_ptr<SystemCodecDescriptionFetcher> codecNames_ =
        std::make_shared<SystemCodecDescriptionFetcher>(SystemCodecDescriptionFetcher::Options{
            .source = platform::audio::CodecNameSource::makeSystem()});
    std::shared_ptr<AudioRouter> router_ = AudioRouter::make({.hub = hub_,
                                                              .audioHAL = hal_,
                                                              .system = system_,
                                                              .eventQueue = std::nullopt,
                                                              .silencePlayer = silence_,
                                                              .adaptiveVolume = adaptive_,
                                                              .codecNames = codecNames_});
    // Subscribes before a test body runs, so it also collects the start-up events and counts as
    // one subscriber. Declared last, it is destroyed before the router.
    WexFoundation::AsyncStream<Event> events_ = router_->events();
};

} // namespace WexAudio::testing
