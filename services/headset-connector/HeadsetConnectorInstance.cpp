/*
 * Drives one headset through the Bluetooth, arbitration, hijack and route steps in a fixed order,
 * blocking until they end. A failure in the last three can lead back into connect() once, with the
 * device looked up again and the step objects dropped so that they are rebuilt on demand. The stop
 * token is handed down to each step, and errors leave as exceptions for the caller to describe.
 */
#include "services/headset-connector/HeadsetConnectorInstance.hpp"

#include "services/headset-connector/HeadsetConnectorError.hpp"

#include "audio/DiskLogAudio.hpp"
#include "audio/HeadsetConnector/BluezDeviceDebugName.hpp"

#include "WexFoundation/LodoFoundation/ArchiveError.hpp"

#include <exception>

namespace HeadsetConnector {

using WexAudio::HeadsetConnectorServiceStep;

namespace {

const char* text(bool value) { return value ? "true" : "false"; }

} // namespace

// The initializers lean on the members' declaration order: the look-up needs address_ and
// environment_, and the logger's prefix needs device_. A failed look-up throws from here, so an
// instance that exists has had a device.
HeadsetConnectorInstance::HeadsetConnectorInstance(WexFoundation::WCBluetoothAddress address,
                                                   std::weak_ptr<WexAudio::HeadsetConnectorClientProtocol> client,
                                                   HeadsetConnectorEnvironment environment)
    : environment_(std::move(environment)), address_(std::move(address)),
      device_(lookUp(address_, *environment_.bluetooth)), client_(std::move(client)),
      logger_(WexAudio::DiskLog::audio().prefixed("Connection - " + WexAudio::debugName(device_))) {}

platform::bluetooth::BluezDevice HeadsetConnectorInstance::lookUp(const WexFoundation::WCBluetoothAddress& address,
                                                                  HeadsetBluetooth& bluetooth) {
    auto device = bluetooth.device(address);
    if (!device) throw HeadsetConnectorError("Device not found with address " + address.ioBluetoothRepresentation());
    return std::move(*device);
}

void HeadsetConnectorInstance::connect(bool allowRetry, bool forceBluetooth, std::stop_token stop) {
    logger_.log(std::string("Connect (allow retry? ") + text(allowRetry) + ", force Bluetooth? " + text(forceBluetooth) +
                ")");
    report(HeadsetConnectorServiceStep::bluetooth);
    // The Bluetooth step is never retried: its failure ends the run as it is.
    connector().connect(forceBluetooth, stop);
    try {
        runStepsAfterBluetooth(stop);
        return;
    } catch (const std::exception& error) {
        // A run stopped because the process is ending is not retried.
        if (stop.stop_requested()) throw;
        if (!allowRetry) {
            logger_.errorLog("Connection failed post-Bluetooth step. Error: " + LodoFoundation::describe(error));
            throw;
        }
        logger_.errorLog("Failed post-Bluetooth step, trying again by forcing Bluetooth connection. Error: " +
                         LodoFoundation::describe(error));
    }
    // The retry: a fresh look-up and fresh step objects (the used ones are
    // single-use); the first error is dropped, as the retry's outcome is the
    // run's.
    try {
        // Replaced before the connector is rebuilt, since connector() takes device_ as it stands
        // at that moment. If the look-up throws, its error takes the place of the first one.
        device_ = lookUp(address_, *environment_.bluetooth);
        connector_.reset();
        arbitration_.reset();
        hijacker_.reset();
        router_.reset();
        // The inner call has allowRetry off, so the recursion goes no deeper. If the hijack step
        // fails once and the retry succeeds, the client sees steps 0, 1, 2, then 0, 1, 2, 3.
        connect(false, true, stop);
    } catch (const std::exception& error) {
        // Also reached when the retry itself fails, not just its preparation: a second failure
        // after the Bluetooth step logs two lines, the inner call's and this one, unless a stop
        // was requested.
        logger_.errorLog("Connection failed post-Bluetooth step and preparation for retry failed with error: " +
                         LodoFoundation::describe(error));
        throw;
    }
}

void HeadsetConnectorInstance::runStepsAfterBluetooth(std::stop_token stop) {
    report(HeadsetConnectorServiceStep::arbitration);
    arbitration().enterArbitrationIfNeeded(stop);
    report(HeadsetConnectorServiceStep::hijack);
    hijacker().hijack(stop);
    report(HeadsetConnectorServiceStep::route);
    // Both calls reach the same object, as router() builds one only when none is held.
    router().ensureSingleUse();
    router().routeOutput(stop);
}

void HeadsetConnectorInstance::report(HeadsetConnectorServiceStep step) const {
    // A run without a client runs the same, silently.
    if (const auto client = client_.lock()) {
        // The locked pointer keeps the client alive for the length of the call.
        client->headsetConnectorServiceDidEnterStep(WexFoundation::rawValue(step));
    }
}

BluetoothDeviceConnector& HeadsetConnectorInstance::connector() {
    if (!connector_) {
        connector_ = std::make_unique<BluetoothDeviceConnector>(environment_.bluetooth, device_, environment_.clock);
    }
    return *connector_;
}

WexAudio::ZorPodsArbitration& HeadsetConnectorInstance::arbitration() {
    if (!arbitration_) {
        arbitration_ = std::make_unique<WexAudio::ZorPodsArbitration>(WexAudio::ZorPodsArbitration::Options{
            .arbiter = environment_.arbiter, .defaults = environment_.defaults, .clock = environment_.clock});
    }
    return *arbitration_;
}

WexAudio::ZorPodsHijacker& HeadsetConnectorInstance::hijacker() {
    if (!hijacker_) hijacker_ = std::make_unique<WexAudio::ZorPodsHijacker>(address_, WexAudio::ZorPodsHijacker::Options{environment_.audioHAL});
    return *hijacker_;
}

HeadsetConnectorAudioRouter& HeadsetConnectorInstance::router() {
    if (!router_) router_ = std::make_unique<HeadsetConnectorAudioRouter>(address_, environment_.ca, environment_.clock);
    return *router_;
}

} // namespace HeadsetConnector
