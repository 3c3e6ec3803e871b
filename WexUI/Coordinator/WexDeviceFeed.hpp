#pragma once

// The devices the helper sees live, as its feeds host's store keeps them
// (WexCore::LiveDevicesStore): a read-only view for look-ups by the scripting
// layer and the coordinator, and for the consumers of device changes
// (statistics, battery alerts, the proximity card, the tray).
//
// GUARANTEES
// - allDevices() lists each device once (by identifier; the headset feed's
//   record first, then the mobile, then the accessory feed's), in
//   identifier order.
// - observeChanges() delivers the store's changes as the store states:
//   in revision order, on the thread that applied the event, marked
//   signalOnly when only the signal moved.
// - A device that another computer reports (Host Swap's, or one relayed
//   through the cloud: Device::isFromMultiHostService) is that computer's
//   to register, alert on and record: isLocal() and localDevices() are the
//   one place that rule is applied for those consumers (and localDevice(),
//   the battery alerts' current records). The views (the
//   tray, the card) take every device.
// - Thread-safe: look-ups from any thread.
//
//   WexDeviceFeed feed(host.liveDevices());
//   if (auto device = feed.device(WexFoundation::WCBluetoothAddress("00:11:22:33:44:55"))) ...
//   auto token = feed.observeChanges([](const WexCore::LiveDeviceChange& change) { ... });

#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/Device.hpp"

#include "WexBase/Cancellable.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexUI {

class WexDeviceFeed {
public:

    // Throws std::invalid_argument without a store.
    explicit WexDeviceFeed(std::shared_ptr<const WexCore::LiveDevicesStore> store);

    std::vector<WexFoundation::Device> allDevices() const;
    // allDevices() without the ones another computer reports.
    std::vector<WexFoundation::Device> localDevices() const;
    // device(identifier), none when another computer reports it.
    std::optional<WexFoundation::Device> localDevice(const std::string& identifier) const;
    // Whether the change is about a device of this computer (by its current
    // record, else its previous one).
    static bool isLocal(const WexCore::LiveDeviceChange& change);
    // The live device with exactly this identifier.
    std::optional<WexFoundation::Device> device(const std::string& identifier) const;
    // The live device whose address bytes are the address's.
    std::optional<WexFoundation::Device> device(const WexFoundation::WCBluetoothAddress& address) const;
    bool isDevicePresent(const std::string& identifier) const;

    // The store's revision, and its changes from now on.
    std::uint64_t revision() const { return store_->revision(); }
    [[nodiscard]] WexBase::Cancellable observeChanges(WexCore::LiveDevicesStore::Observer observer) const;
    const std::shared_ptr<const WexCore::LiveDevicesStore>& store() const { return store_; }

private:
    const std::shared_ptr<const WexCore::LiveDevicesStore> store_;
};

} // namespace WexUI
