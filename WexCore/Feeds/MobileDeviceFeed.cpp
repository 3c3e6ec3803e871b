/*
 * Forwards the controller's added, updated and removed notices as Found, Changed and Lost events
 * through one broadcast subject. activate() subscribes and then starts the controller;
 * invalidate() drops the subscriptions and then stops it. activated_ and cancellables_ have no
 * lock and rely on the main queue, while refresh() touches neither and hands its work to a worker.
 */
#include "WexCore/Feeds/MobileDeviceFeed.hpp"

#include "WexCore/Feeds/MobileDeviceConversion.hpp"
#include "mobile-device-client/Device/MobileDeviceLog.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <stdexcept>

namespace WexCore {

using WexIMDClient::MobileDevice;
using WexIMDClient::MobileDevicesController;

// The static is built on the first call, and C++ makes that initialization thread-safe, so
// refresh() may log from any thread.
const WexFoundation::DiskLog& MobileDeviceFeed::logger() {
    static const WexFoundation::DiskLog logger = WexIMDClient::mobileDeviceLog().prefixed("WexCore-Feed");
    return logger;
}

// Both options are checked here because activate() uses them without a further test.
std::shared_ptr<MobileDeviceFeed> MobileDeviceFeed::make(Options options) {
    if (!options.controller) throw std::invalid_argument("MobileDeviceFeed needs the mobile devices controller");
    if (!options.isStatusFromMobileDevicesEnabled) {
        throw std::invalid_argument("MobileDeviceFeed needs the status-from-mobile-devices preference");
    }
    // std::make_shared cannot reach the private constructor. The feed must be owned by a
    // shared_ptr for weak_from_this() in activate() to give a usable pointer.
    return std::shared_ptr<MobileDeviceFeed>(new MobileDeviceFeed(std::move(options)));
}

MobileDeviceFeed::MobileDeviceFeed(Options options)
    : mainQueue_(platform::dispatch::mainQueue()),
      controller_(std::move(options.controller)),
      isStatusFromMobileDevicesEnabled_(std::move(options.isStatusFromMobileDevicesEnabled)) {}

bool MobileDeviceFeed::activated() const {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    return activated_;
}

void MobileDeviceFeed::activate(const WexIMDClient::MobileDevicesControllerConfiguration& configuration) {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    // With the preference off, activated_ stays false, so a later call reads the preference again
    // and can still activate.
    if (!isStatusFromMobileDevicesEnabled_() || activated_) return;
    activated_ = true;
    logger().log("Activate");
    // The feed owns the controller, so sinks holding a strong pointer back to the feed could keep
    // both alive.
    const std::weak_ptr<MobileDeviceFeed> weak = weak_from_this();
    controller_->onDeviceAdded()
        .sink([weak](const MobileDevice& device) {
            if (const auto self = weak.lock()) self->eventSubject_.send({DeviceEvent::Found{deviceFromMobileDevice(device)}});
        })
        .store(cancellables_);
    // No comparison: an update that changed nothing is sent too.
    controller_->onDeviceUpdated()
        .sink([weak](const MobileDevicesController::DeviceUpdate& update) {
            if (const auto self = weak.lock()) {
                self->eventSubject_.send({DeviceEvent::Changed{deviceFromMobileDevice(update.oldDevice),
                                                               deviceFromMobileDevice(update.newDevice)}});
            }
        })
        .store(cancellables_);
    controller_->onDeviceRemoved()
        .sink([weak](const MobileDevice& device) {
            if (const auto self = weak.lock()) self->eventSubject_.send({DeviceEvent::Lost{deviceFromMobileDevice(device)}});
        })
        .store(cancellables_);
    // Comes last so that devices published during activation already find the three sinks.
    controller_->activate(configuration);
}

void MobileDeviceFeed::refresh(bool forceFull) {
    logger().log(std::string("Refresh (forceFull = ") + (forceFull ? "true" : "false") + ")");
    // On a worker: the controller's refresh blocks, and its main-queue work
    // would wait behind a caller blocked on the main queue. Not awaited.
    (void)WexFoundation::Task<void>::start([controller = controller_, logger = logger(), forceFull] {
        try {
            controller->refresh(forceFull, false, true);
        } catch (const std::exception& error) {
            logger.errorLog(std::string("Refresh request failed: ") + error.what());
        }
    });
}

void MobileDeviceFeed::invalidate() {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    if (!activated_) return;
    activated_ = false;
    logger().log("Invalidate");
    // Dropped before the controller is invalidated, so removals it might publish while stopping
    // are not forwarded as Lost.
    cancellables_.clear();
    controller_->invalidate();
}

} // namespace WexCore
