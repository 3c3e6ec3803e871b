/*
 * Runs the shared ownership sequence once with fixed arguments and rewords a std::exception from
 * it as one TextError, so callers see a single message form. The same text is logged before it is
 * thrown.
 */
#include "audio/ZorPods/ZorPodsHijacker.hpp"

#include "audio/DiskLogAudio.hpp"
#include "audio/ZorPods/OwnershipSequence.hpp"

#include "WexFoundation/Coding/CodableError.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace WexAudio {

using Type = BTAudioHALClient::ConnectionType;

ZorPodsHijacker::ZorPodsHijacker(WexFoundation::WCBluetoothAddress address, Options options)
    : logger_(DiskLog::audio().prefixed("ZorPodsHijacker")), address_(std::move(address)),
      audioHAL_(std::move(options.audioHAL)) {
    if (!audioHAL_) throw std::invalid_argument("ZorPodsHijacker needs the plug-in client");
}

void ZorPodsHijacker::hijack(std::stop_token stop) {
    // Stands outside the try block, so the reuse error reaches the caller without the "BTAudioHAL
    // failed" prefix and before any plug-in call.
    ensureSingleUse();
    logger_.log("Taking ownership of " + address_.stringRepresentation());
    try {
        runOwnershipSequence(*audioHAL_, {Type::SCO, Type::A2DP}, true, address_, false, stop);
    } catch (const std::exception& error) {
        const std::string text = WexFoundation::CodableError::from(error).errorDescription();
        logger_.log(fmt::format("🟡 BTAudioHAL failure: {}", text));
        throw LodoFoundation::TextError("BTAudioHAL failed: " + text);
    }
    // If the sequence returns normally after a stop, success is not claimed in the log, yet the
    // caller still sees a normal return.
    if (!stop.stop_requested()) logger_.log("🟢 Ownership taken");
}

} // namespace WexAudio
