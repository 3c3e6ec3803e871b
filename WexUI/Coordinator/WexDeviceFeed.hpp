#pragma once

// The devices the helper sees live, kept from the events of its three feeds
// (headsets, mobile devices, accessories) for look-ups by the scripting
// layer and the coordinator.
//
// GUARANTEES
// - A found or changed event puts its device in (the newest record wins), a
//   lost event takes it out of that feed; a device that two feeds report
//   stays until both have lost it.
// - allDevices() lists each device once (by identifier; the headset feed's
//   record first, then the mobile, then the accessory feed's), in
//   identifier order.
// - Thread-safe: events come from the feeds' threads, look-ups from any.
//
//   feed.apply(event);
//   if (auto device = feed.device(WexFoundation::WCBluetoothAddress("00:11:22:33:44:55"))) ...

#include "WexUI/Coordinator/DeviceChange.hpp"

#include "WexCore/Feeds/DeviceFeedEvent.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/Device.hpp"

#include "WexBase/SharedInstance.hpp"
#include "WexBase/UnfairLock.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace WexUI {

class WexDeviceFeed {
public:
    // The process's feed, as the services coordinator installed it.
    static std::shared_ptr<WexDeviceFeed> shared() { return sharedInstance().get(); }
    static WexBase::SharedInstance<WexDeviceFeed>& sharedInstance();

    void apply(const WexCore::DeviceFeedEvent& event) { (void)applyChange(event); }
    // Applies the event and answers how the device's live record (the one
    // device() gives) changed; none when it did not.
    std::optional<DeviceChange> applyChange(const WexCore::DeviceFeedEvent& event);

    std::vector<WexFoundation::Device> allDevices() const;
    // The live device with exactly this identifier.
    std::optional<WexFoundation::Device> device(const std::string& identifier) const;
    // The live device whose address bytes are the address's.
    std::optional<WexFoundation::Device> device(const WexFoundation::WCBluetoothAddress& address) const;
    bool isDevicePresent(const std::string& identifier) const;

private:
    // The record device(identifier) answers.
    std::optional<WexFoundation::Device> liveRecord(const std::string& identifier) const WEX_REQUIRES(mutex_);

    mutable WexBase::UnfairLock mutex_;
    // By identifier, then feed (in the feeds' order).
    std::map<std::string, std::map<WexCore::DeviceFeedKind, WexFoundation::Device>> devices_ WEX_GUARDED_BY(mutex_);
};

} // namespace WexUI
