/*
 * Relays accessory reports from one classic device scanner to the owner's callbacks. The scanner
 * is created by whichever of start() and refresh() comes first, then kept, so stop() and a later
 * start() work on the same instance. Callbacks are stored in this client rather than in the
 * scanner, which lets the owner assign them before a scanner exists.
 */
#include "WexCore/Feeds/BluetoothHIDClient.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <stdexcept>

namespace WexCore {

const platform::log::Logger& BluetoothHIDClient::logger() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "BluetoothHIDClient");
    return logger;
}

std::shared_ptr<BluetoothHIDClient> BluetoothHIDClient::make(Options options) {
    // The scanner is made on first use: what it needs is checked now.
    if (!options.client) throw std::invalid_argument("BluetoothHIDClient needs the classic client");
    // BluetoothClassicDeviceScanner::make() throws for the same gaps, but only when scanner()
    // first runs; without these checks the exception would come out of start() or refresh().
    if (!options.scanner.conversion.knowledge) throw std::invalid_argument("BluetoothHIDClient needs the device knowledge");
    return std::shared_ptr<BluetoothHIDClient>(new BluetoothHIDClient(std::move(options)));
}

BluetoothHIDClient::BluetoothHIDClient(Options options)
    : client_(std::move(options.client)),
      scannerOptions_(std::move(options.scanner)),
      clock_(std::move(options.clock)) {}

void BluetoothHIDClient::setDeviceFound(DeviceFound callback) { callbacks_.setFound(std::move(callback)); }

void BluetoothHIDClient::setDeviceChanged(DeviceChanged callback) { callbacks_.setChanged(std::move(callback)); }

void BluetoothHIDClient::setDeviceLost(DeviceLost callback) { callbacks_.setLost(std::move(callback)); }

BluetoothClassicDeviceScanner& BluetoothHIDClient::scanner() {
    // start() has no queue check of its own and relies on this one, which keeps the unlocked test
    // and assignment of scanner_ on one queue.
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    if (!scanner_) scanner_ = BluetoothClassicDeviceScanner::make(client_, scannerOptions_);
    return *scanner_;
}

void BluetoothHIDClient::start() {
    logger().debug("start()");
    auto& accessoryScanner = scanner();
    // The client owns the scanner, which stores these lambdas; a strong pointer in them would form
    // a cycle and neither object would be freed.
    const std::weak_ptr<BluetoothHIDClient> weak = weak_from_this();
    accessoryScanner.setDeviceFound([weak](const Device& device) {
        if (const auto self = weak.lock()) self->callbacks_.current().deviceFound(device);
    });
    accessoryScanner.setDeviceChanged([weak](const std::optional<Device>& previous, const Device& device) {
        if (!previous) return;
        if (const auto self = weak.lock()) self->callbacks_.current().deviceChanged(*previous, device);
    });
    accessoryScanner.setDeviceLost([weak](const Device& device) {
        if (const auto self = weak.lock()) self->callbacks_.current().deviceLost(device);
    });
    accessoryScanner.start(WexFoundation::DeviceKind::accessory);
}

void BluetoothHIDClient::stop() {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    // Reads scanner_ directly, since scanner() would create one just to stop it.
    if (scanner_) scanner_->stop();
}

void BluetoothHIDClient::refresh() {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    // With the last refresh at 0 s, a call at 59 s returns here and one at 60 s goes through,
    // because the comparison is strict.
    if (lastRefreshDate_ && clock_.now() - *lastRefreshDate_ < minIntervalBetweenForcedRefreshes) return;
    logger().debug("refresh()");
    scanner();
    client_->refresh();
    lastRefreshDate_ = clock_.now();
}

} // namespace WexCore
