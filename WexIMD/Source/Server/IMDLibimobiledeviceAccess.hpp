#pragma once

// Device access through libimobiledevice and libusbmuxd: the access every
// server process uses.

#include "WexIMD/Source/Server/IMDDeviceAccess.hpp"

namespace WexIMD {

class IMDLibimobiledeviceAccess final : public IMDDeviceAccess {
public:
    void setDebugLevel(int level) override;
    [[nodiscard]] IMDStatus getDeviceList(std::vector<IMDDeviceListEntry>& devicesOut) override;
    [[nodiscard]] IMDStatus newDevice(const std::string& udid, int lookupOptions,
                        std::unique_ptr<IMDDevice>& deviceOut) override;
    // One subscription per process: the library keeps a single callback.
    [[nodiscard]] IMDStatus subscribeEvents(EventHandler handler, WexBase::Cancellable& subscriptionOut) override;
};

} // namespace WexIMD
