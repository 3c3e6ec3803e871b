#pragma once

// The bridge from the mobile devices controller to device events: every
// iPhone, iPad or Watch the controller adds, updates or removes is converted
// to a Device (MobileDeviceConversion.hpp) and sent as found, changed or lost
// to any number of listeners.
//
// GUARANTEES
// - activate() and invalidate() run on the main queue (debug builds stop
//   elsewhere), as the controller's do. activate() reads the preference
//   "mobileDevicesEnabled" once: off, it does nothing; a second activate()
//   while active does nothing; invalidate() while inactive does nothing.
// - Events are sent on the controller's publishing thread (the main queue),
//   in the order the controller publishes; every update is forwarded, equal
//   records too. Nothing is sent while the feed is inactive.
// - events(): every event sent after the call, in order, without bound;
//   nothing is replayed to a late subscriber.
// - refresh() returns at once; the refresh runs on a worker and a failure is
//   only logged.
//
//   auto feed = MobileDeviceFeed::make({.controller = controller, .isStatusFromMobileDevicesEnabled = enabled});
//   auto events = feed->events();
//   mainQueue().async([feed] { feed->activate(MobileDevicesControllerConfiguration::defaultValue()); });
//   while (auto event = events.next(stop)) show(*event);

#include "WexCore/Feeds/DeviceEvent.hpp"
#include "mobile-device-client/Controller/MobileDevicesController.hpp"
#include "WexFoundation/Concurrency/AsyncBroadcastSubject.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexBase/Cancellable.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace WexCore {

class MobileDeviceFeed : public std::enable_shared_from_this<MobileDeviceFeed> {
public:
    using Device = WexFoundation::Device;

    // Neither the source of Found nor the changes of Changed are set.
    using DeviceEvent = WexCore::DeviceEvent;

    struct Options {
        // The process's controller; required.
        std::shared_ptr<WexIMDClient::MobileDevicesController> controller{};
        // The synced preference isStatusFromMobileDevicesEnabled; required.
        std::function<bool()> isStatusFromMobileDevicesEnabled{};
    };

    // Throws std::invalid_argument without the controller or the preference.
    static std::shared_ptr<MobileDeviceFeed> make(Options options);
    MobileDeviceFeed(const MobileDeviceFeed&) = delete;
    MobileDeviceFeed& operator=(const MobileDeviceFeed&) = delete;

    const std::shared_ptr<WexIMDClient::MobileDevicesController>& controller() const { return controller_; }
    // The mobile-device disk log with prefix "WexCore-Feed", one per process.
    static const WexFoundation::DiskLog& logger();

    // A new subscription: every event sent from now on.
    WexFoundation::AsyncStream<DeviceEvent> events() const { return eventSubject_.subscribe(); }

    // Main queue. Subscribes to the controller's publishers, then activates it.
    void activate(const WexIMDClient::MobileDevicesControllerConfiguration& configuration);
    // Any thread. A user-initiated refresh of the controller, not awaited.
    void refresh(bool forceFull);
    // Main queue. Drops the subscriptions and invalidates the controller.
    void invalidate();
    // Main queue.
    bool activated() const;

private:
    explicit MobileDeviceFeed(Options options);

    const platform::dispatch::DispatchQueue mainQueue_;
    const std::shared_ptr<WexIMDClient::MobileDevicesController> controller_;
    const std::function<bool()> isStatusFromMobileDevicesEnabled_;
    const WexFoundation::AsyncBroadcastSubject<DeviceEvent> eventSubject_;
    bool activated_ = false;                        // main queue
    std::vector<WexBase::Cancellable> cancellables_; // main queue
};

} // namespace WexCore
