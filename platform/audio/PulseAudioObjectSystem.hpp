#pragma once

// The audio object system on a PulseAudio server (PulseAudio 16, or
// PipeWire's pulse server): each sink is an output-only device, each source
// that is not a monitor an input-only one, each with one stream; the system
// object holds the device list and the defaults.
//
// GUARANTEES
// - Reads are served from a mirror that the server's sink, source, server
//   and card events keep; no read waits for the server. With no server the
//   device list is empty; the backend connects when a server appears and
//   makes a fresh connection whenever the server goes.
// - Device IDs come from the device's UID: never 0 or 1, never reused, the
//   same after a module reload or a server restart. Lists are in ID order.
// - A Bluetooth device's UID is its address, "AA-BB-CC-DD-EE-FF:output" or
//   ":input", so a profile switch keeps its ID; any other device's UID is its
//   server name. Of two devices with one UID the first (lowest server index) is kept.
// - A write ('dOut', 'dIn ', 'sOut', 'vmvc', 'volm', 'mute') waits at most
//   the write time-out for the server, then re-reads its object; when it
//   returns the mirror holds the written value. After a time-out it throws
//   timedOut.
// - A headset's side that its card's active profile lacks, while another
//   available profile offers it, is listed as a hidden device: found by its
//   UID ('duid'), 'hidn' 1, not in the device list. showDevices() switches
//   the card's profile to show it (BluetoothCardProfiles.hpp).
// - play() opens a playback stream to the default sink on the backend's
//   connection and returns once the server reports it ready (at most the
//   write time-out); cancelling the stream disconnects it.
// - Each change callback carries one address: a device added or removed
//   gives 'ownd' on the system object; a changed default output 'dOut' then
//   'sOut', a changed default input 'dIn '; a changed device 'volm' then
//   'vmvc', 'mute' or 'lnam' in its scope. Function listeners run on the
//   backend's notification queue, never on the server's thread.
//
//   auto system = PulseAudioObjectSystem::make({.server = "unix:/run/user/1000/pulse/native"});

#include "platform/audio/AudioObjectSystem.hpp"
#include "platform/audio/BluezAudioPluginTransport.hpp"
#include "platform/audio/PulseDeviceModel.hpp"
#include "platform/audio/StreamPlayer.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::audio {

struct PulseAudioOptions {
    // The server to reach ("unix:/path"); empty: libpulse's own choice (PULSE_SERVER, the user's server).
    std::string server{};
    std::chrono::milliseconds writeTimeout = std::chrono::seconds(2);
    // How often a backend without a server tries again.
    std::chrono::milliseconds retryInterval = std::chrono::milliseconds(250);
    // The vendor and product of a paired Bluetooth device by its address
    // ("AA:BB:CC:DD:EE:FF"); none when empty. A program's audio system takes
    // BlueZ's paired devices (bluezPairedDeviceModels(), PairedDeviceModels.hpp).
    BluetoothModelLookup bluetoothModel{};
};

class PulseAudioObjectSystem final : public AudioObjectSystem,
                                     public BluetoothProfileSwitcher,
                                     public StreamPlayer {
public:
    using Options = PulseAudioOptions;

    static std::shared_ptr<PulseAudioObjectSystem> make(Options options = {});
    ~PulseAudioObjectSystem() override;

    // True while a server connection is ready.
    bool isConnected() const;

    bool hasProperty(ObjectID object, const PropertyAddress& address) const override;
    bool isSettable(ObjectID object, const PropertyAddress& address) const override;
    std::uint32_t getSize(ObjectID object, const PropertyAddress& address, Bytes qualifier = {}) const override;
    WexBase::Data get(ObjectID object, const PropertyAddress& address, Bytes qualifier = {}) const override;
    void set(ObjectID object, const PropertyAddress& address, Bytes value) override;

    // Switches the headset's card, waiting at most the write time-out for the
    // card to appear (a headset just connected) and again for the switch.
    std::optional<std::string> showDevices(const std::string& address, BluetoothAudioLink link) override;

    std::unique_ptr<PlaybackStream> play(const PCMSound& sound) override;

    struct Impl;

protected:
    bool containsObject(ObjectID object) const override;

private:
    explicit PulseAudioObjectSystem(Options options);
    std::unique_ptr<Impl> impl_;
};

} // namespace platform::audio
