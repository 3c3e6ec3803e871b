#pragma once

// Watches the classic client for connected peers of one kind (headsets for
// the headset feed, accessories for the HID client) and reports them as
// Device records: found, changed, lost.
//
// GUARANTEES
// - The target test runs on the thread that delivers the client's report;
//   conversion and the map of reported records (_devicesByID) run on the
//   serial queue "BluetoothClassicDeviceScanner", one report at a time.
// - deviceFound, deviceChanged and deviceLost run on the main queue, in the
//   order the scanner's queue produced them.
// - stop() empties the map (without callbacks) and drops the reports still
//   queued, so a peer that left while stopped is found again after start();
//   start() asks the client to refresh.
// - The client holds the scanner weakly: a scanner that is gone hears nothing.
//
//   auto scanner = BluetoothClassicDeviceScanner::make(BluetoothClassicDeviceScannerClient::forClient(classic),
//                                                      {.conversion = {.knowledge = knowledge}});
//   scanner->setDeviceFound([](const Device& device) { show(device); });
//   scanner->start(DeviceKind::headset);   // on the main queue

#include "WexCore/Feeds/BluetoothClassicDeviceScannerClient.hpp"
#include "WexCore/Feeds/ClassicDeviceConversion.hpp"
#include "WexCore/Feeds/DeviceReportCallbacks.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexCore {

class BluetoothClassicDeviceScanner : public std::enable_shared_from_this<BluetoothClassicDeviceScanner> {
public:
    using Device = WexFoundation::Device;
    using DeviceFound = std::function<void(const Device&)>;
    using DeviceChanged = std::function<void(const std::optional<Device>& previous, const Device& current)>;
    using DeviceLost = std::function<void(const Device&)>;

    struct Options {
        // How classic records become devices (the knowledge base is required).
        ClassicDeviceConversion::Options conversion{};
    };

    // Throws std::invalid_argument without the client or the knowledge base.
    static std::shared_ptr<BluetoothClassicDeviceScanner> make(std::shared_ptr<BluetoothClassicDeviceScannerClient> client,
                                                               Options options);
    ~BluetoothClassicDeviceScanner();
    BluetoothClassicDeviceScanner(const BluetoothClassicDeviceScanner&) = delete;
    BluetoothClassicDeviceScanner& operator=(const BluetoothClassicDeviceScanner&) = delete;

    // Assigned by the owner before start().
    void setDeviceFound(DeviceFound callback);
    void setDeviceChanged(DeviceChanged callback);
    void setDeviceLost(DeviceLost callback);

    // Nothing when running for that kind already; another kind stops first.
    void start(WexFoundation::DeviceKind targetDeviceKind);
    // Nothing when stopped.
    void stop();
    bool isRunning() const;
    WexFoundation::DeviceKind targetDeviceKind() const { return targetDeviceKind_.load(); }

    // The target test: the record's kind is the target kind and it is connected.
    bool isTargetDevice(const WexClassic::BluetoothClassicDevice& device) const;

    // The client's reports (BluetoothClassicClientDevicesObserver and the two
    // event handlers), on the client's threads.
    void classicDeviceFound(const WexClassic::BluetoothClassicDevice& device);
    void classicDeviceChanged(const WexClassic::BluetoothClassicDevice& from, const WexClassic::BluetoothClassicDevice& to);
    void classicDeviceLost(const WexClassic::BluetoothClassicDevice& device);
    void classicDeviceConnected(const WexClassic::BluetoothClassicDevice& device);
    void classicDeviceDisconnected(const WexClassic::BluetoothClassicDevice& device);

    // Returns once the work queued so far on the scanner's queue has run (tests).
    void waitForQueuedWork() const { devicesQueue_.sync([] {}); }

private:
    class Observer;

    BluetoothClassicDeviceScanner(std::shared_ptr<BluetoothClassicDeviceScannerClient> client, Options options);

    bool isOfTargetKind(const WexClassic::BluetoothClassicDevice& device) const;
    // Queues work on the scanner's queue for the current run only.
    void onDevicesQueue(std::function<void(BluetoothClassicDeviceScanner&)> work);
    void storeFound(const WexClassic::BluetoothClassicDevice& device);
    void scheduleRemoval(const WexClassic::BluetoothClassicDevice& device, const char* reason);
    void removeDevice(const WexClassic::BluetoothClassicDevice& device, const char* reason);

    const platform::log::Logger logger_;
    const platform::dispatch::DispatchQueue devicesQueue_;
    const std::shared_ptr<BluetoothClassicDeviceScannerClient> client_;
    const ClassicDeviceConversion conversion_;
    // Only work on devicesQueue_ touches it.
    std::map<std::string, Device> devicesByID_;
    std::atomic<WexFoundation::DeviceKind> targetDeviceKind_{WexFoundation::DeviceKind::headset};
    // Bumped by every start and stop: queued work of an earlier run does nothing.
    std::atomic<std::uint64_t> generation_{0};

    mutable WexBase::UnfairLock lock_;
    DeviceReportCallbacks<DeviceChanged> callbacks_;
    bool isRunning_ WEX_GUARDED_BY(lock_) = false;
    std::shared_ptr<Observer> observer_ WEX_GUARDED_BY(lock_);
    std::vector<WexBase::Cancellable> eventObservers_ WEX_GUARDED_BY(lock_);
};

} // namespace WexCore
