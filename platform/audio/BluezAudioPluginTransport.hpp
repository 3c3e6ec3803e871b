#pragma once

// The audio plug-in on Linux, in-process: what the plug-in does for this
// system's messages, done with BlueZ and the sound server.
//
// - Ownership (state true) and hijack (true): Device1.ConnectProfile on the
//   headset, A2DP sink for "tacl", Handsfree for "tsco"; not awaited.
//   "AlreadyConnected" and "InProgress" count as done; other errors are logged.
// - Unhide: the sound server shows the headset's hidden side by switching its
//   card's profile (BluetoothProfileSwitcher; not asked when the link's sides
//   are listed already); once the device is in the device list (a wait
//   bounded by appearTimeout, woken by each change of the list, polled at
//   pollInterval for systems that do not tell) the connection delivers
//   {3, {"kBTAudioMsgPropertyIsHidden": false}}, else
//   {3, "XPCErrorDescription": why}.
// - Ping and read send nothing; there are no Adaptive Volume maps.
//
// Events are delivered on the connection's queue; waits run on the
// transport's own queue and read the injectable clock.

#include "platform/audio/AudioObjectSystem.hpp"
#include "platform/audio/AudioPluginTransport.hpp"
#include "platform/dispatch/Clock.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::bluetooth {
class BluezObjectManager;
struct BluezCallError;
}

namespace platform::audio {

enum class BluetoothAudioLink { a2dp, sco };

// The sound server's side of unhiding a headset's devices.
class BluetoothProfileSwitcher {
public:
    virtual ~BluetoothProfileSwitcher() = default;
    // Switches the card of the headset ("AA:BB:CC:DD:EE:FF") to a profile that
    // shows the link's directions, when its active one does not. Nothing when
    // switched or nothing was needed; else why it failed.
    virtual std::optional<std::string> showDevices(const std::string& address, BluetoothAudioLink link) = 0;
};

// Whether a failed ConnectProfile still leaves the profile up or coming:
// "AlreadyConnected" and "InProgress".
bool profileConnectionIsUnderway(const bluetooth::BluezCallError& error);

inline constexpr const char* kA2DPSinkUUID = "0000110b-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kHandsfreeUUID = "0000111e-0000-1000-8000-00805f9b34fb";

class BluezAudioPluginTransport final : public AudioPluginTransport,
                                        public std::enable_shared_from_this<BluezAudioPluginTransport> {
public:
    struct Options {
        // Made on first use; default: BluezObjectManager::connect().
        std::function<std::shared_ptr<bluetooth::BluezObjectManager>()> bluez{};
        // The audio system whose devices the transport unhides; required.
        std::shared_ptr<AudioObjectSystem> audio{};
        // Default: the audio system, when it is one.
        std::shared_ptr<BluetoothProfileSwitcher> switcher{};
        std::optional<dispatch::Clock> clock{};
        // How long an unhidden device may take to appear.
        std::chrono::milliseconds appearTimeout{4000};
        std::chrono::milliseconds pollInterval{100};
    };

    // Throws std::invalid_argument without the audio system.
    explicit BluezAudioPluginTransport(Options options);
    ~BluezAudioPluginTransport() override;

    std::shared_ptr<AudioPluginConnection> connect(const std::string& serviceName,
                                                   dispatch::DispatchQueue queue) override;

    class Connection;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace platform::audio
