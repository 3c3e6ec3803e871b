#include "services/headset-connector/BluetoothDeviceConnector.hpp"

#include "audio/DiskLogAudio.hpp"
#include "audio/HeadsetConnector/BluezDeviceDebugName.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"

#include <fmt/format.h>

#include <atomic>
#include <future>
#include <variant>

namespace HeadsetConnector {

using platform::bluetooth::BluezCallError;
using Code = BluezCallError::Code;

std::int32_t bluezErrorNumber(Code code) {
    switch (code) {
    case Code::notReady: return 1;
    case Code::failed: return 2;
    case Code::rejected: return 3;
    case Code::inProgress: return 4;
    case Code::notAuthorized: return 5;
    case Code::notPermitted: return 6;
    case Code::doesNotExist: return 7;
    case Code::alreadyExists: return 8;
    case Code::timedOut: return 9;
    default: return -1;
    }
}

bool isRefusedAtOnce(const BluezCallError& error) {
    return error.code == Code::notReady || error.code == Code::inProgress || error.code == Code::invalidArguments ||
           error.code == Code::notAvailable;
}

namespace {

// One Connect call's outcome, whichever comes first: BlueZ's answer, the
// bound on the clock, or the stop.
class ConnectWait {
public:
    struct Cancelled {};
    using Outcome = std::variant<HeadsetBluetooth::CallOutcome, Cancelled>;

    // The first outcome counts; later ones are dropped.
    void finish(Outcome outcome) {
        if (!finished_.test_and_set()) outcome_.set_value(std::move(outcome));
    }
    Outcome wait() { return answer_.get(); }

private:
    std::atomic_flag finished_;
    std::promise<Outcome> outcome_;
    std::future<Outcome> answer_ = outcome_.get_future();
};

} // namespace

BluetoothDeviceConnector::BluetoothDeviceConnector(std::shared_ptr<HeadsetBluetooth> bluetooth,
                                                   platform::bluetooth::BluezDevice device,
                                                   platform::dispatch::Clock clock)
    : logger_(WexAudio::DiskLog::audio().prefixed("BluetoothDeviceConnector")), bluetooth_(std::move(bluetooth)),
      device_(std::move(device)), clock_(std::move(clock)) {}

BluetoothDeviceConnector::~BluetoothDeviceConnector() { logger_.log("(deinit)"); }

void BluetoothDeviceConnector::connect(bool force, std::stop_token stop) {
    ensureSingleUse();
    logger_.log("connect(force:)");
    const auto name = WexAudio::debugName(device_);
    if (bluetooth_->isConnected(device_)) {
        if (!force) {
            logger_.log("Device is already connected: " + name);
            return;
        }
        logger_.log("Device is already connected but a forced connection was requested, disconnecting and forcing "
                    "re-connection.");
        const auto closed = bluetooth_->disconnect(device_);
        logger_.log(fmt::format("closeConnection returned code {}{}", closed ? bluezErrorNumber(closed->code) : 0,
                                closed ? " (" + closed->name + ")" : std::string()));
    }

    logger_.log("Connecting to " + name);
    const auto wait = std::make_shared<ConnectWait>();
    // The platform's wait has no bound; ours fails the step as timed out.
    const auto timer = clock_.schedule(clock_.now() + connectBound, [wait] {
        wait->finish(HeadsetBluetooth::CallOutcome(BluezCallError{Code::timedOut, "org.freedesktop.DBus.Error.NoReply"}));
    });
    std::stop_callback onStop(stop, [wait] { wait->finish(ConnectWait::Cancelled{}); });
    bluetooth_->connect(device_, [wait](const HeadsetBluetooth::CallOutcome& outcome) { wait->finish(outcome); });
    const auto outcome = wait->wait();
    clock_.cancel(timer);

    if (std::holds_alternative<ConnectWait::Cancelled>(outcome)) throw WexFoundation::CancellationError();
    const auto& error = std::get<HeadsetBluetooth::CallOutcome>(outcome);
    if (!error) {
        logger_.log("🟢 Connection to " + name + " succeeded");
        return;
    }
    const auto number = bluezErrorNumber(error->code);
    if (isRefusedAtOnce(*error)) {
        logger_.log(fmt::format("Open connection request failed with code {} ({})", number, error->name));
        throw LodoFoundation::TextError(fmt::format("Error code {} when initiating connection request", number));
    }
    logger_.errorLog(fmt::format("Connection to {} failed with code {} ({})", name, number, error->name));
    throw LodoFoundation::TextError(fmt::format("Error code {}", number));
}

} // namespace HeadsetConnector
