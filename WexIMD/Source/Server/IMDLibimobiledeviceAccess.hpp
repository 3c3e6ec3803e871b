#pragma once

// Device access through libimobiledevice and libusbmuxd: the access every
// server process uses.

#include "WexIMD/Source/Server/IMDDeviceAccess.hpp"

namespace WexIMD {

class IMDLibimobiledeviceAccess final : public IMDDeviceAccess {
public:
    void setDebugLevel(int level) override;
    IMDStatus getDeviceList(std::vector<IMDDeviceListEntry>& devicesOut) override;
    IMDStatus newDevice(const std::string& udid, int lookupOptions,
                        std::unique_ptr<IMDDevice>& deviceOut) override;
    IMDStatus subscribeEvents(EventHandler handler) override;
    void unsubscribeEvents() override;
};

} // namespace WexIMD
