#pragma once

// A consumer of device events: it says which kinds of device and which
// changes it wants to hear about, and receives found, changed and lost
// devices. The feeding side decides the thread.

#include "WexCore/Discovery/ScanRecords.hpp"

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Device/DeviceKind.hpp"

#include <optional>
#include <set>

namespace WexCore {

class WexService {
public:
    virtual ~WexService() = default;

    // Every kind unless a service says otherwise.
    virtual std::set<WexFoundation::DeviceKind> subscribedToDeviceKinds() const;
    virtual DeviceChanges subscribedToChanges() const = 0;
    virtual void deviceFound(const WexFoundation::Device& device) = 0;
    virtual void deviceChanged(const WexFoundation::Device& from, const WexFoundation::Device& to,
                               const DeviceChanges& changes) = 0;
    virtual void deviceLost(const WexFoundation::Device& device) = 0;
    // Forwards to deviceFound(device); the source is ignored.
    virtual void deviceFound(const WexFoundation::Device& device, std::optional<HeadsetScanSource> source);

    // Whether the device's kind is among subscribedToDeviceKinds().
    bool wantsDevice(const WexFoundation::Device& device) const;
    // Whether changes shares a bit with subscribedToChanges().
    bool wantsDeviceChanged(const DeviceChanges& changes) const;
};

} // namespace WexCore
