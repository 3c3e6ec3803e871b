#pragma once

// The classic devices paired with this computer, offered for enrollment: a
// map by address and a list in the order the manager first saw each device.
// loadDevices() reads BlueZ's paired devices on the manager's own serial
// queue and merges them on the main queue; nothing is ever removed, a device
// seen again keeps its first-seen date and takes its new name.
//
// GUARANTEES
// - The two lists change only on the main queue, and their publishers deliver
//   there: devicesByAddress changes once per merged device, even when the
//   record is unchanged; devices changes only when the sorted list differs.
// - devices always holds the values of devicesByAddress sorted by foundAt
//   (ties by address, so the order is fixed).
//
// There is no process-wide main queue in the dispatch layer yet: the queue
// that stands for it is passed in.
//
//   BluetoothDeviceEnrollmentManager manager(baseLogger, bluetooth, mainQueue);
//   manager.loadDevices();
//   mainQueue.sync([&] { show(manager.devices()); });

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexBase/Date.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::bluetooth::classic {
class ClassicBluetooth;
struct ClassicDevice;
}

namespace WexClassic {

struct BluetoothEnrollmentDevice {
    WexFoundation::WCBluetoothAddress id{WexBase::Data{}};
    std::optional<std::string> name{};
    WexBase::Date foundAt{};

    const WexFoundation::WCBluetoothAddress& address() const { return id; }
    // The record of a paired device, named by its alias, else its name,
    // else its address text; found now.
    static BluetoothEnrollmentDevice fromDevice(const platform::bluetooth::classic::ClassicDevice& device,
                                                WexBase::Date now);

    friend bool operator==(const BluetoothEnrollmentDevice&, const BluetoothEnrollmentDevice&) = default;
};

struct WCBluetoothAddressLess {
    bool operator()(const WexFoundation::WCBluetoothAddress& a, const WexFoundation::WCBluetoothAddress& b) const {
        return a.dataRepresentation() < b.dataRepresentation();
    }
};
using EnrollmentDevicesByAddress =
    std::map<WexFoundation::WCBluetoothAddress, BluetoothEnrollmentDevice, WCBluetoothAddressLess>;

class BluetoothDeviceEnrollmentManager {
public:
    BluetoothDeviceEnrollmentManager(const WexFoundation::DiskLog& baseLogger,
                                     std::shared_ptr<platform::bluetooth::classic::ClassicBluetooth> bluetooth,
                                     platform::dispatch::DispatchQueue mainQueue,
                                     std::function<WexBase::Date()> now = WexBase::Date::now);

    // Reads and merges; returns once the lists reflect the read. From any
    // queue, the main queue included (the read then blocks it briefly).
    void loadDevices();

    // Main queue only.
    const EnrollmentDevicesByAddress& devicesByAddress() const { return devicesByAddress_; }
    const std::vector<BluetoothEnrollmentDevice>& devices() const { return devices_; }
    WexFoundation::Publisher<EnrollmentDevicesByAddress> devicesByAddressChanges() const { return byAddressSubject_; }
    WexFoundation::Publisher<std::vector<BluetoothEnrollmentDevice>> devicesChanges() const { return devicesSubject_; }

private:
    void merge(const std::vector<BluetoothEnrollmentDevice>& records);

    WexFoundation::DiskLog logger_;
    std::shared_ptr<platform::bluetooth::classic::ClassicBluetooth> bluetooth_;
    platform::dispatch::DispatchQueue mainQueue_;
    platform::dispatch::DispatchQueue queue_;
    std::function<WexBase::Date()> now_;
    EnrollmentDevicesByAddress devicesByAddress_;
    std::vector<BluetoothEnrollmentDevice> devices_;
    WexFoundation::Subject<EnrollmentDevicesByAddress> byAddressSubject_;
    WexFoundation::Subject<std::vector<BluetoothEnrollmentDevice>> devicesSubject_;
};

} // namespace WexClassic
