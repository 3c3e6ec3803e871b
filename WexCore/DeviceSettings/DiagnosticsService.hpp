#pragma once

// The name and the message set of a diagnostics service for a developer
// tool. Declarations only: no process serves this interface, none calls it,
// and no bus name is registered for it. dumpDevicesTo would write to any
// path its caller names, so a server for it must not be added without
// confining that path.

#include "WexBase/Data.hpp"
#include "WexBase/Value.hpp"

#include <filesystem>

#include <functional>
#include <string>

namespace WexCore {

// The vendor prefix followed by ".Wexlo.DiagnosticsService".
const std::string& kDiagnosticsServiceName();

class DiagnosticsServiceProtocol {
public:
    virtual ~DiagnosticsServiceProtocol() = default;
    virtual void synthesizeDeviceFound(const WexBase::Data& device) = 0;
    virtual void removeAllDevices() = 0;
    virtual void dumpDevicesTo(const std::filesystem::path& file, std::function<void(WexBase::Value::Array)> completion) = 0;
    virtual void stopBLEScan() = 0;
    virtual void startBLEScan() = 0;
    virtual void changeBatteryOf(const std::string& deviceID, const std::string& position, double level,
                                 bool isCharging) = 0;
};

} // namespace WexCore
