#pragma once

// The process's source of classic accessories (keyboards, mice, trackpads,
// game controllers): one classic device scanner with target kind accessory,
// whose reports it forwards, and a forced refresh of the classic client at
// most once a minute.
//
// GUARANTEES
// - start(), refresh() and the callback setters run on the main queue;
//   deviceFound, deviceChanged and deviceLost run there too (the scanner's
//   promise). A callback is read when each report arrives, so one assigned
//   after start() hears the later reports.
// - A change that the scanner reports without a previous record is dropped.
// - refresh() goes through when minIntervalBetweenForcedRefreshes has passed
//   on the steady clock since the last one that went through (the first
//   always does); it creates the scanner, but reports flow only after start().
// - stop() (main queue) stops the scanner: the reports it had queued do
//   nothing (BluetoothClassicDeviceScanner::stop()); start() may follow.
//
//   auto hid = BluetoothHIDClient::make({.client = BluetoothClassicDeviceScannerClient::forClient(classic),
//                                        .scanner = {.conversion = {.knowledge = knowledge}}});
//   hid->setDeviceFound([](const Device& device) { show(device); });
//   hid->start();

#include "WexCore/Feeds/BluetoothClassicDeviceScanner.hpp"
#include "WexCore/Feeds/DeviceReportCallbacks.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/log/Logger.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace WexCore {

class BluetoothHIDClient : public std::enable_shared_from_this<BluetoothHIDClient> {
public:
    using Device = WexFoundation::Device;
    using DeviceFound = std::function<void(const Device&)>;
    using DeviceChanged = std::function<void(const Device& previous, const Device& current)>;
    using DeviceLost = std::function<void(const Device&)>;

    struct Options {
        // The classic client; required.
        std::shared_ptr<BluetoothClassicDeviceScannerClient> client{};
        // The scanner's conversion needs the knowledge base.
        BluetoothClassicDeviceScanner::Options scanner{};
        // Times the refresh throttle.
        platform::dispatch::Clock clock = platform::dispatch::Clock::steady();
    };

    static constexpr std::chrono::seconds minIntervalBetweenForcedRefreshes{60};
    // Core logger "BluetoothHIDClient", one per process.
    static const platform::log::Logger& logger();

    // Throws std::invalid_argument without the client or the knowledge base.
    static std::shared_ptr<BluetoothHIDClient> make(Options options);
    BluetoothHIDClient(const BluetoothHIDClient&) = delete;
    BluetoothHIDClient& operator=(const BluetoothHIDClient&) = delete;

    void setDeviceFound(DeviceFound callback);
    void setDeviceChanged(DeviceChanged callback);
    void setDeviceLost(DeviceLost callback);

    // Starts the accessory scanner; a second call does nothing more.
    void start();
    // Stops the accessory scanner; nothing when it is not running.
    void stop();
    // Asks the classic client to report its devices again, throttled.
    void refresh();

    // On the main queue: returns once the scanner's queued work has run (tests).
    void waitForQueuedWork() const {
        if (scanner_) scanner_->waitForQueuedWork();
    }

private:
    explicit BluetoothHIDClient(Options options);
    BluetoothClassicDeviceScanner& scanner();

    const std::shared_ptr<BluetoothClassicDeviceScannerClient> client_;
    const BluetoothClassicDeviceScanner::Options scannerOptions_;
    const platform::dispatch::Clock clock_;
    // Main queue only.
    std::shared_ptr<BluetoothClassicDeviceScanner> scanner_;
    std::optional<platform::dispatch::Clock::TimePoint> lastRefreshDate_;

    DeviceReportCallbacks<DeviceChanged> callbacks_;
};

} // namespace WexCore
