/*
 * Keeps the connected classic devices of one kind and tells the callbacks on the main queue when
 * one is found, changed or lost. The client's reports come in through a weak observer and two
 * event handlers, are filtered by kind, and then run as blocks on devicesQueue_, the one place
 * where devicesByID_ is touched. lock_ covers the running flag and the registrations, while
 * generation_ ties each queued block to the run that queued it. start() registers with the client;
 * stop() ends the registrations and empties the map.
 */
#include "WexCore/Feeds/BluetoothClassicDeviceScanner.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace WexCore {

using WexClassic::BluetoothClassicDevice;
using platform::dispatch::postToMain;

// Registered with the client in the scanner's place, holding it weakly.
class BluetoothClassicDeviceScanner::Observer final : public WexClassic::BluetoothClassicClientDevicesObserver {
public:
    explicit Observer(std::weak_ptr<BluetoothClassicDeviceScanner> scanner) : scanner_(std::move(scanner)) {}
    void classicDeviceFound(const BluetoothClassicDevice& device) override {
        if (auto scanner = scanner_.lock()) scanner->classicDeviceFound(device);
    }
    void classicDeviceChanged(const BluetoothClassicDevice& from, const BluetoothClassicDevice& to) override {
        if (auto scanner = scanner_.lock()) scanner->classicDeviceChanged(from, to);
    }
    void classicDeviceLost(const BluetoothClassicDevice& device) override {
        if (auto scanner = scanner_.lock()) scanner->classicDeviceLost(device);
    }

private:
    const std::weak_ptr<BluetoothClassicDeviceScanner> scanner_;
};

std::shared_ptr<BluetoothClassicDeviceScanner> BluetoothClassicDeviceScanner::make(
    std::shared_ptr<BluetoothClassicDeviceScannerClient> client, Options options) {
    // Refused here because start() calls the client without a check. The object must also belong
    // to a shared_ptr, as the observer, the handlers and the queued blocks all rely on
    // weak_from_this().
    if (!client) throw std::invalid_argument("BluetoothClassicDeviceScanner needs the classic client");
    return std::shared_ptr<BluetoothClassicDeviceScanner>(new BluetoothClassicDeviceScanner(std::move(client), std::move(options)));
}

BluetoothClassicDeviceScanner::BluetoothClassicDeviceScanner(std::shared_ptr<BluetoothClassicDeviceScannerClient> client,
                                                             Options options)
    : logger_(WexBase::BuildIdentity::identifier("WexCore"), "BluetoothClassicDeviceScanner"),
      devicesQueue_("BluetoothClassicDeviceScanner", {.qualityOfService = platform::dispatch::QualityOfService::utility}),
      client_(std::move(client)), conversion_(std::move(options.conversion)) {}

// Registrations are moved out under the lock but end after it is released, so ending a token does
// not run with lock_ held.
BluetoothClassicDeviceScanner::~BluetoothClassicDeviceScanner() {
    std::shared_ptr<Observer> observer;
    std::vector<WexBase::Cancellable> tokens;
    {
        WexBase::UnfairLockGuard guard(lock_);
        observer = std::move(observer_);
        tokens = std::move(eventObservers_);
    }
    // The tokens end here, and with them the client's hold on the observer.
}

void BluetoothClassicDeviceScanner::setDeviceFound(DeviceFound callback) { callbacks_.setFound(std::move(callback)); }

void BluetoothClassicDeviceScanner::setDeviceChanged(DeviceChanged callback) { callbacks_.setChanged(std::move(callback)); }

void BluetoothClassicDeviceScanner::setDeviceLost(DeviceLost callback) { callbacks_.setLost(std::move(callback)); }

bool BluetoothClassicDeviceScanner::isRunning() const {
    WexBase::UnfairLockGuard guard(lock_);
    return isRunning_;
}

// Starting again with the same kind does nothing; another kind stops the current run first and
// begins with an empty map. The client is called without the lock, which is taken again at the end
// to store the registrations.
void BluetoothClassicDeviceScanner::start(WexFoundation::DeviceKind kind) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (isRunning_ && targetDeviceKind_.load() == kind) return;
    }
    stop();
    targetDeviceKind_.store(kind);
    // stop() has counted up too if a run was active: from 5 it goes to 6 and here to 7. Reports
    // queued under 5 or 6, judged by the old kind, are then dropped.
    ++generation_;
    client_->activate();
    // A peer that connected while the scanner was stopped is reported again.
    client_->refresh();
    auto observer = std::make_shared<Observer>(weak_from_this());
    std::vector<WexBase::Cancellable> tokens;
    tokens.push_back(client_->addDevicesObserver(observer));
    const std::weak_ptr<BluetoothClassicDeviceScanner> weak = weak_from_this();
    tokens.push_back(client_->addEventObserver(BluetoothClassicDeviceScannerClient::Event::deviceConnected,
                                               [weak](const BluetoothClassicDevice& device) {
                                                   if (auto self = weak.lock()) self->classicDeviceConnected(device);
                                               }));
    tokens.push_back(client_->addEventObserver(BluetoothClassicDeviceScannerClient::Event::deviceDisconnected,
                                               [weak](const BluetoothClassicDevice& device) {
                                                   if (auto self = weak.lock()) self->classicDeviceDisconnected(device);
                                               }));
    WexBase::UnfairLockGuard guard(lock_);
    observer_ = std::move(observer);
    eventObservers_ = std::move(tokens);
    isRunning_ = true;
}

// Does nothing when not running, so start() can call it freely. Clearing the flag and taking the
// tokens under one lock lets only one of two callers end the run.
void BluetoothClassicDeviceScanner::stop() {
    std::shared_ptr<Observer> observer;
    std::vector<WexBase::Cancellable> tokens;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (!isRunning_) return;
        isRunning_ = false;
        observer = std::move(observer_);
        tokens = std::move(eventObservers_);
    }
    ++generation_;
    for (auto& token : tokens) token.cancel();
    // Reports queued before this point belong to the ended run and do nothing.
    devicesQueue_.async([weak = weak_from_this()] {
        // This block has no generation check, so it still clears the map after a restart has
        // raised the count.
        if (auto self = weak.lock()) self->devicesByID_.clear();
    });
}

// Ignores the connection, for the lost and disconnected reports: their device may no longer be
// connected, and isTargetDevice() would then refuse it and leave its record behind.
bool BluetoothClassicDeviceScanner::isOfTargetKind(const BluetoothClassicDevice& device) const {
    return conversion_.inferredDeviceKind(device) == targetDeviceKind_.load();
}

// The test for entering or changing the map: the kind must be known and match, and the device must
// be connected. An unknown kind is logged, whatever kind is being looked for.
bool BluetoothClassicDeviceScanner::isTargetDevice(const BluetoothClassicDevice& device) const {
    const auto kind = conversion_.inferredDeviceKind(device);
    if (!kind) {
        logger_.error(fmt::format("Couldn't infer kind for classic device with category {}: {} (<redacted>)",
                                  WexFoundation::description(device.category), device.id));
        return false;
    }
    return *kind == targetDeviceKind_.load() && device.isConnected;
}

// The generation is captured when the report arrives and compared when the block runs, so work
// from an ended run does nothing. The weak pointer keeps queued work from extending the scanner's
// life.
void BluetoothClassicDeviceScanner::onDevicesQueue(std::function<void(BluetoothClassicDeviceScanner&)> work) {
    devicesQueue_.async([weak = weak_from_this(), generation = generation_.load(), work = std::move(work)] {
        auto self = weak.lock();
        if (self && self->generation_.load() == generation) work(*self);
    });
}

// Runs on devicesQueue_. A device that makes no record is taken out of the map and not reported.
void BluetoothClassicDeviceScanner::storeFound(const BluetoothClassicDevice& device) {
    auto record = conversion_.makeDevice(device, false);
    if (!record) {
        devicesByID_.erase(device.id);
        return;
    }
    devicesByID_.insert_or_assign(device.id, *record);
    // The map got its copy in the line before, so the record can be moved here. The callbacks are
    // looked up when the main queue runs this, so one set in the meantime is the one called.
    postToMain(weak_from_this(), [record = std::move(*record)](BluetoothClassicDeviceScanner& self) {
        self.callbacks_.current().deviceFound(record);
    });
}

void BluetoothClassicDeviceScanner::classicDeviceFound(const BluetoothClassicDevice& device) {
    if (!isTargetDevice(device)) return;
    onDevicesQueue([device](BluetoothClassicDeviceScanner& self) { self.storeFound(device); });
}

// The client can announce one device as both found and connected. If the found report ran first,
// the map has the ID and this one adds nothing.
void BluetoothClassicDeviceScanner::classicDeviceConnected(const BluetoothClassicDevice& device) {
    if (!isTargetDevice(device)) return;
    onDevicesQueue([device](BluetoothClassicDeviceScanner& self) {
        if (!self.devicesByID_.contains(device.id)) self.storeFound(device);
    });
}

// A change to a disconnected state stops at the first check; the record is removed by the
// disconnected or lost report instead.
void BluetoothClassicDeviceScanner::classicDeviceChanged(const BluetoothClassicDevice& from,
                                                         const BluetoothClassicDevice& to) {
    if (!isTargetDevice(to)) return;
    onDevicesQueue([from, to](BluetoothClassicDeviceScanner& self) {
        const auto stored = self.devicesByID_.find(from.id);
        if (stored == self.devicesByID_.end()) {
            self.logger_.info(fmt::format(
                "Changed event for {} (<redacted>) which we don't have, triggering found event instead", to.id));
            self.storeFound(to);
            return;
        }
        // Copied before the map is overwritten, because the callback receives both the old and the
        // new record.
        Device previous = stored->second;
        auto record = self.conversion_.makeDevice(to, false);
        if (!record) {
            self.devicesByID_.erase(to.id);
            return;
        }
        self.devicesByID_.insert_or_assign(to.id, *record);
        postToMain(self.weak_from_this(),
                   [previous = std::move(previous), record = std::move(*record)](BluetoothClassicDeviceScanner& scanner) {
                       scanner.callbacks_.current().deviceChanged(previous, record);
                   });
    });
}

// Lost and disconnected may both arrive for one device. The first removes the record, and the
// second finds none and reports nothing.
void BluetoothClassicDeviceScanner::classicDeviceLost(const BluetoothClassicDevice& device) {
    if (isOfTargetKind(device)) scheduleRemoval(device, "Lost at classic layer");
}

void BluetoothClassicDeviceScanner::classicDeviceDisconnected(const BluetoothClassicDevice& device) {
    if (isOfTargetKind(device)) scheduleRemoval(device, "Disconnected");
}

void BluetoothClassicDeviceScanner::scheduleRemoval(const BluetoothClassicDevice& device, const char* reason) {
    // The block keeps only the pointer to the reason, so it must be a string that outlives the
    // block, as the two literals do.
    onDevicesQueue([device, reason](BluetoothClassicDeviceScanner& self) { self.removeDevice(device, reason); });
}

// Only a device in the map is reported lost, so each lost callback concerns a device that was
// stored before.
void BluetoothClassicDeviceScanner::removeDevice(const BluetoothClassicDevice& device, const char* reason) {
    const auto stored = devicesByID_.find(device.id);
    if (stored == devicesByID_.end()) return;
    logger_.debug(fmt::format("Classic device {} (<redacted>) is being removed for reason: {}", device.id, reason));
    // Moved out before the erase destroys the entry. The callback gets the record as last stored,
    // not one made from the device in the report.
    Device removed = std::move(stored->second);
    devicesByID_.erase(stored);
    postToMain(weak_from_this(), [removed = std::move(removed)](BluetoothClassicDeviceScanner& self) {
        self.callbacks_.current().deviceLost(removed);
    });
}

} // namespace WexCore
