#include "WexClassic/Host/BluetoothHost.hpp"

#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexClassic/Subsystem.hpp"
#include "platform/bluetooth/classic/ClassicBluetooth.hpp"
#include "platform/defaults/Defaults.hpp"

#include <fmt/format.h>

namespace WexClassic {

using WexFoundation::WCBluetoothAddress;
using platform::bluetooth::classic::ClassicBluetooth;

namespace {

WexFoundation::DiskLog hostLog() {
    return WexFoundation::DiskLog(subsystemName(), "BluetoothHost");
}

} // namespace

std::shared_ptr<BluetoothHost> BluetoothHost::shared(const platform::dispatch::DispatchQueue& mainQueue) {
    static const auto host = make(std::make_shared<platform::bluetooth::classic::BluezClassicBluetooth>(),
                                  WexFoundation::wexloGroupDefaults(), mainQueue);
    return host;
}

std::shared_ptr<BluetoothHost> BluetoothHost::make(std::shared_ptr<ClassicBluetooth> bluetooth,
                                                   platform::defaults::Defaults& defaults,
                                                   platform::dispatch::DispatchQueue mainQueue) {
    std::shared_ptr<BluetoothHost> host(new BluetoothHost(std::move(bluetooth), defaults, std::move(mainQueue)));
    host->followPower();
    return host;
}

BluetoothHost::BluetoothHost(std::shared_ptr<ClassicBluetooth> bluetooth, platform::defaults::Defaults& defaults,
                             platform::dispatch::DispatchQueue mainQueue)
    : logger_(hostLog()), bluetooth_(std::move(bluetooth)), defaults_(defaults), mainQueue_(std::move(mainQueue)) {
    if (const auto stored = defaults_.dataForKey(storedAddressKey)) cachedLocalAddress_ = WCBluetoothAddress(*stored);
}

BluetoothHost::~BluetoothHost() { logger_.log("invalidate()"); }

void BluetoothHost::followPower() {
    const std::weak_ptr<BluetoothHost> weak = weak_from_this();
    controllerObservation_ = bluetooth_->observeControllers([weak]() {
        auto host = weak.lock();
        if (!host) return;
        const auto controller = host->bluetooth_->defaultController();
        host->publishPowered(controller && controller->powered);
    });
    const auto controller = bluetooth_->defaultController();
    publishPowered(controller && controller->powered);
}

void BluetoothHost::publishPowered(bool powered) {
    mainQueue_.async([weak = weak_from_this(), powered]() {
        auto host = weak.lock();
        if (!host || host->isBluetoothPoweredOn_ == powered) return;
        host->isBluetoothPoweredOn_ = powered;
        host->poweredSubject_.send(powered);
    });
}

std::optional<WCBluetoothAddress> BluetoothHost::retrieveLocalAddress() {
    logger_.log("Retrieving local address...");
    const auto cached = [this]() {
        WexBase::UnfairLockGuard lock(lock_);
        return cachedLocalAddress_;
    };
    const auto controller = bluetooth_->defaultController();
    if (!controller || !controller->addressText) {
        logger_.errorLog("Error retrieving local address, retaining existing address if available");
        return cached();
    }
    const auto& text = *controller->addressText;
    if (text == "00:00:00:00:00:00" || !WCBluetoothAddress::isValidMACAddress(text)) {
        logger_.warningLog("Received invalid local address string, retaining existing address if available.");
        return cached();
    }
    return WCBluetoothAddress(text);
}

bool BluetoothHost::isDeviceConnected(const WCBluetoothAddress& address) {
    const auto bytes = address.dataRepresentation();
    if (bytes.size() != 6) return false;
    platform::bluetooth::BluetoothAddress::Bytes raw{};
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    const auto device = bluetooth_->device(platform::bluetooth::BluetoothAddress(raw));
    return device && device->connected;
}

void BluetoothHost::update() {
    logger_.log("retrieveBluetoothState()");
    if (const auto controller = bluetooth_->defaultController()) {
        logger_.log(fmt::format("Power state: {}", controller->powered ? 1 : 0));
        publishPowered(controller->powered);
    } else {
        logger_.errorLog("Error retrieving host controller power state");
    }
    const auto address = retrieveLocalAddress();
    if (!address) return;
    {
        WexBase::UnfairLockGuard lock(lock_);
        cachedLocalAddress_ = address;
    }
    defaults_.setValue(WexFoundation::Value(address->dataRepresentation()), storedAddressKey);
    mainQueue_.async([weak = weak_from_this(), address]() {
        auto host = weak.lock();
        if (!host) return;
        host->localAddress_ = address;
        host->addressSubject_.send(address);
    });
}

void BluetoothHost::invalidate() { logger_.log("invalidate()"); }

bool BluetoothHost::isBluetoothPoweredOn() const { return isBluetoothPoweredOn_; }

std::optional<WCBluetoothAddress> BluetoothHost::localAddress() const { return localAddress_; }

} // namespace WexClassic
