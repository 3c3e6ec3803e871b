/*
 * Polls the hub's output devices for one with the headset's address and asks it to become the
 * default, pass after pass, until it accepts, the deadline goes by or a stop cuts a pause short.
 * What the passes have seen is kept in a few locals, which limit repeated log lines and pick the
 * error thrown at the end. The injected clock gives both the deadline and the pauses, so the two
 * advance together.
 */
#include "services/headset-connector/HeadsetConnectorAudioRouter.hpp"

#include "services/headset-connector/HeadsetConnectorError.hpp"

#include "audio/DiskLogAudio.hpp"
#include "audio/Routes/AudioDeviceBluetoothAddress.hpp"

#include "platform/audio/PropertyAddress.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"

#include <fmt/format.h>

#include <optional>

namespace HeadsetConnector {

namespace {

constexpr auto kDefaultOutputDevice = platform::audio::fourCharCode("dOut");

} // namespace

HeadsetConnectorAudioRouter::HeadsetConnectorAudioRouter(WexFoundation::WCBluetoothAddress address,
                                                         std::shared_ptr<WexAudio::CoreAudioHub> ca,
                                                         platform::dispatch::Clock clock)
    : logger_(WexAudio::DiskLog::audio().prefixed("HeadsetConnectorAudioRouter")), address_(std::move(address)),
      ca_(std::move(ca)), clock_(std::move(clock)) {}

void HeadsetConnectorAudioRouter::routeOutput(std::stop_token stop) {
    logger_.log("routeOutput()");
    const auto deadline = clock_.now() + timeout;
    const auto& address = address_.stringRepresentation();
    std::optional<platform::audio::ObjectID> loggedID;
    bool found = false;
    bool loggedFailure = false;
    bool loggedWaiting = false;
    while (true) {
        // Looked up anew in each pass, so a device that disappears or comes back under another ID
        // is followed.
        std::shared_ptr<WexAudio::AudioDevice> match;
        for (const auto& device : ca_->allOutputDevices()) {
            if (WexAudio::bluetoothAddress(*device) == address_.dataRepresentation()) {
                match = device;
                break;
            }
        }
        if (match) {
            found = true;
            // An empty loggedID differs from any ID, so the first match is logged; after that only
            // a changed ID is.
            if (loggedID != match->id()) {
                logger_.log(fmt::format("Found output device with ID {}", match->id()));
                loggedID = match->id();
            }
            if (match->setDefaultDevice(kDefaultOutputDevice)) {
                logger_.log("🔉 Done!");
                return;
            }
            if (!loggedFailure) {
                logger_.log(fmt::format("Failed to set device {} as default output device, retrying for up to {}{}",
                                        address, "8", "s"));
                loggedFailure = true;
            }
        } else if (!loggedWaiting) {
            logger_.log(fmt::format("Output device for {} is not available yet, waiting for up to {}{}", address, "8",
                                    "s"));
            loggedWaiting = true;
        }
        // Tested after the pass, so a pass still runs at the deadline itself: if passes take no
        // time, they fall at 0, 0.25 and so on up to 8 s, 33 in all.
        if (clock_.now() >= deadline) break;
        if (!clock_.sleepFor(passInterval, stop)) throw WexFoundation::CancellationError();
    }
    // found stays set once a device has matched, so one that has vanished again is still reported
    // as a failure to set it.
    if (found) throw HeadsetConnectorError("Timed out setting device " + address + " as default output device");
    throw HeadsetConnectorError("Timed out waiting for output device with address " + address);
}

} // namespace HeadsetConnector
