#include "WexClassic/Host/BluetoothDeviceEnrollmentManager.hpp"

#include "platform/bluetooth/classic/ClassicBluetooth.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace WexClassic {

BluetoothEnrollmentDevice BluetoothEnrollmentDevice::fromDevice(const platform::bluetooth::classic::ClassicDevice& device,
                                                                WexBase::Date now) {
    const auto& bytes = device.address.bytes();
    return BluetoothEnrollmentDevice{.id = WexFoundation::WCBluetoothAddress(WexBase::Data(bytes.begin(), bytes.end())),
                                     .name = device.nameOrAddress(),
                                     .foundAt = now};
}

BluetoothDeviceEnrollmentManager::BluetoothDeviceEnrollmentManager(
    const WexFoundation::DiskLog& baseLogger, std::shared_ptr<platform::bluetooth::classic::ClassicBluetooth> bluetooth,
    platform::dispatch::DispatchQueue mainQueue, std::function<WexBase::Date()> now)
    : logger_(baseLogger.prefixed("BluetoothDeviceEnrollmentManager")), bluetooth_(std::move(bluetooth)),
      mainQueue_(std::move(mainQueue)), queue_("BluetoothDeviceEnrollmentManager"), now_(std::move(now)) {}

void BluetoothDeviceEnrollmentManager::loadDevices() {
    const auto start = std::chrono::steady_clock::now();
    const auto records = queue_.sync([this]() {
        std::vector<BluetoothEnrollmentDevice> built;
        for (const auto& device : bluetooth_->pairedDevices()) built.push_back(BluetoothEnrollmentDevice::fromDevice(device, now_()));
        return built;
    });
    platform::dispatch::waitOnMain(mainQueue_, [&] { merge(records); }, platform::dispatch::WhenOnMain::runInline);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const auto seconds = elapsed.count() / 1000;
    const auto milliseconds = elapsed.count() % 1000;
    std::string duration;
    if (seconds > 0) duration = fmt::format("{} sec", seconds);
    if (milliseconds > 0 || seconds == 0) duration += fmt::format("{}{} ms", duration.empty() ? "" : ", ", milliseconds);
    logger_.log(fmt::format("Fetched {} paired devices in {}", records.size(), duration));
}

void BluetoothDeviceEnrollmentManager::merge(const std::vector<BluetoothEnrollmentDevice>& records) {
    for (const auto& record : records) {
        auto merged = record;
        if (const auto existing = devicesByAddress_.find(record.id); existing != devicesByAddress_.end()) {
            merged.foundAt = existing->second.foundAt;
        }
        devicesByAddress_.insert_or_assign(record.id, merged);
        byAddressSubject_.send(devicesByAddress_);

        std::vector<BluetoothEnrollmentDevice> sorted;
        sorted.reserve(devicesByAddress_.size());
        for (const auto& [address, device] : devicesByAddress_) sorted.push_back(device);
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return a.foundAt.secondsSinceReferenceDate < b.foundAt.secondsSinceReferenceDate;
        });
        if (sorted != devices_) {
            devices_ = std::move(sorted);
            devicesSubject_.send(devices_);
        }
    }
}

} // namespace WexClassic
