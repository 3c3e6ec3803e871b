/*
 * Answers the connector's Bluetooth questions by finding a device in the BlueZ client's list and
 * sending Device1 calls to its object path. A device record is a snapshot taken at look-up time,
 * so later questions go back to the client by path. The client may be null, and each method then
 * gives its own negative answer.
 */
#include "services/headset-connector/BluezHeadsetBluetooth.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <future>

namespace HeadsetConnector {

using platform::bluetooth::BluezCallError;
using platform::bluetooth::BluezDevice;

namespace {

constexpr const char* kDevice1 = "org.bluez.Device1";
const BluezCallError kNoBus{BluezCallError::Code::notReady, "org.wexlo.Error.NoSystemBus"};

} // namespace

BluezHeadsetBluetooth::BluezHeadsetBluetooth(std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez,
                                             Options options)
    : bluez_(std::move(bluez)), options_(options) {}

std::optional<BluezDevice> BluezHeadsetBluetooth::device(const WexFoundation::WCBluetoothAddress& address) {
    const auto& bytes = address.dataRepresentation();
    // The size test matters because the comparison below reads as many bytes from each device's
    // address as this one has.
    if (!bluez_ || bytes.size() != 6 || !bluez_->waitUntilCurrent(options_.lookupBound)) return std::nullopt;
    const auto devices = bluez_->devices();
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const BluezDevice& device) {
        return device.address && std::equal(bytes.begin(), bytes.end(), device.address->bytes().begin());
    });
    if (found == devices.end()) return std::nullopt;
    return *found;
}

bool BluezHeadsetBluetooth::isConnected(const BluezDevice& device) {
    // Asked of the client again, as the connected flag in the caller's record dates from its
    // look-up; a path without a record counts as not connected.
    const auto current = bluez_ ? bluez_->device(device.path) : std::nullopt;
    return current && current->connected;
}

void BluezHeadsetBluetooth::connect(const BluezDevice& device, std::function<void(const CallOutcome&)> done) {
    if (!bluez_) return done(kNoBus);
    bluez_->callWithReply(
        device.path, kDevice1, "Connect", nullptr,
        [done = std::move(done)](sdbus::MethodReply*, const CallOutcome& outcome) { done(outcome); },
        options_.connectCallTimeout);
}

HeadsetBluetooth::CallOutcome BluezHeadsetBluetooth::disconnect(const BluezDevice& device) {
    if (!bluez_) return kNoBus;
    // Shared with the callback, since a reply may still arrive after the wait below has given up
    // and this frame is gone.
    auto outcome = std::make_shared<std::promise<CallOutcome>>();
    auto answer = outcome->get_future();
    bluez_->callWithReply(
        device.path, kDevice1, "Disconnect", nullptr,
        [outcome](sdbus::MethodReply*, const CallOutcome& result) { outcome->set_value(result); },
        options_.disconnectTimeout);
    // The call fails as timed out after its time-out; the margin only guards
    // against a bus thread that has ended.
    if (answer.wait_for(options_.disconnectTimeout + std::chrono::seconds(1)) != std::future_status::ready) {
        // With the default 10 s time-out this is reached after 11 s.
        return BluezCallError{BluezCallError::Code::timedOut, "org.freedesktop.DBus.Error.NoReply"};
    }
    return answer.get();
}

} // namespace HeadsetConnector
