/*
 * Activation runs in three stages. It looks up the headset's expected device UIDs to learn whether
 * one is hidden, runs the ownership sequence only if so, and then lists the hub's devices, picks
 * those with the headset's Bluetooth address and makes them defaults. The devices found in the
 * first stage serve only that decision. Errors of the second stage are logged, those of the third
 * are thrown.
 */
#include "audio/ZorPods/ZorPodsAudioConnection.hpp"

#include "audio/CoreAudioHub.hpp"
#include "audio/DiskLogAudio.hpp"
#include "audio/Routes/AudioDeviceBluetoothAddress.hpp"
#include "audio/Routes/DeviceProperties.hpp"
#include "audio/Routes/HeadsetAddressText.hpp"
#include "audio/ZorPods/OwnershipSequence.hpp"
#include "platform/audio/Selectors.hpp"

#include "WexFoundation/Coding/CodableError.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"

#include <fmt/format.h>

#include <stdexcept>


namespace WexAudio {

using Type = BTAudioHALClient::ConnectionType;

namespace {

// Allocated once and never deleted, so the logger stays usable while other static objects are
// destroyed at exit.
const WexFoundation::DiskLog& connectionLog() {
    static const auto* logger = new WexFoundation::DiskLog(DiskLog::audio().prefixed("ZorPodsAudio"));
    return *logger;
}

// A device that gives no value counts as visible, so a missing property does not start plug-in
// work.
bool isHidden(const AudioDevice& device) {
    const auto value = readDeviceValue(device, deviceproperty::kIsHidden);
    return value && *value != 0;
}

} // namespace

ZorPodsAudioConnection::ZorPodsAudioConnection(AudioRouteRequest request, Options options)
    : request_(std::move(request)),
      audioHAL_(std::move(options.audioHAL)),
      ca_(options.ca ? *options.ca : throw std::invalid_argument("ZorPodsAudioConnection needs the audio hub")) {
    // Checked here because a shared_ptr member may be empty, whereas the hub is a reference and
    // has to be checked before it is bound.
    if (!audioHAL_) throw std::invalid_argument("ZorPodsAudioConnection needs the plug-in client");
}

void ZorPodsAudioConnection::activate(std::stop_token stop) {
    const auto& log = connectionLog();
    const auto& address = request_.deviceAddress;
    log.log("🚧 activate()");
    const bool inputWanted = request_.options.inputEnabled == true;
    // One hidden direction is enough to set this. It stays false when neither device is found, and
    // then the plug-in is not used at all.
    bool shouldPerform = false;

    if (const auto output = ca_.device(headsetDeviceUID(address, ":output"))) {
        log.log("🚧 Found output audio device " + output->description());
        shouldPerform = isHidden(*output);
    }
    if (inputWanted) {
        if (const auto input = ca_.device(headsetDeviceUID(address, ":input"))) {
            log.log("🚧 Found input audio device " + input->description());
            if (!shouldPerform) shouldPerform = isHidden(*input);
        }
    }
    log.log(fmt::format("🚧 Proceeding with shouldPerformBTAudioHALOperations = {}", shouldPerform));

    if (shouldPerform) {
        try {
            // The hijack flag is false here, unlike in ZorPodsHijacker, and
            // deviceSupportsArbitration decides whether unhide is told to wait for a response.
            runOwnershipSequence(*audioHAL_, inputWanted ? std::vector{Type::SCO, Type::A2DP} : std::vector{Type::A2DP},
                                 false, address, request_.deviceSupportsArbitration, stop);
        } catch (const std::exception& error) {
            log.log("🚧 BTAudioHAL operations failed: " + WexFoundation::CodableError::from(error).errorDescription());
        }
    }

    // Listed after the plug-in step, so devices it has just brought into view can be found.
    std::vector<std::shared_ptr<AudioDevice>> devices;
    for (auto& device : ca_.allDevices()) {
        if (bluetoothAddress(*device) == address.dataRepresentation()) devices.push_back(std::move(device));
    }
    const std::string text = address.stringRepresentation();
    // Thrown before any default is touched, so this failure leaves the defaults as they were.
    if (devices.empty()) throw LodoFoundation::TextError("Couldn't find routes for " + text);

    namespace selector = platform::audio::selector;
    for (const auto& device : devices) {
        const auto outputs = device->channels(Scope::output);
        const auto inputs = device->channels(Scope::input);
        // With channels written as outputs/inputs, a 2/0 device becomes the output, a 0/1 device
        // becomes the input if wanted, and a 2/1 device matches neither branch.
        if (outputs == 0 && inputs != 0 && inputWanted) {
            log.log("🚧 Setting " + text + " as default input device");
            if (!device->setDefaultDevice(selector::kDefaultInput)) {
                throw LodoFoundation::TextError("Failed to set " + text + " as default input device");
            }
        } else if (inputs == 0 && outputs != 0) {
            log.log("🚧 Setting " + text + " as default output device");
            if (!device->setDefaultDevice(selector::kDefaultOutput)) {
                throw LodoFoundation::TextError("Failed to set " + text + " as default output device");
            }
            if (!device->setDefaultDevice(selector::kDefaultSystemOutput)) {
                throw LodoFoundation::TextError("Failed to set " + text + " as default system output device");
            }
        }
    }
}

} // namespace WexAudio
