#include "WexCore/Preferences/CoreDiskLog.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexCore {

namespace {

const std::string& subsystem() {
    static const std::string name = WexBase::BuildIdentity::identifier("WexCore");
    return name;
}

} // namespace

std::optional<std::string> CoreDiskLog::systemStateFilter(bool inHelper, std::string line) {
    if (!inHelper) return std::nullopt;
    return line;
}

const WexFoundation::DiskLog& CoreDiskLog::systemState() {
    static const WexFoundation::DiskLog log(
        subsystem(), "SystemState", std::nullopt,
        [](std::string line) { return systemStateFilter(WexFoundation::isRunningInWexloHelper(), std::move(line)); }, 10,
        false);
    return log;
}

const WexFoundation::DiskLog& CoreDiskLog::deviceAssets() {
    static const WexFoundation::DiskLog log(subsystem(), "DeviceAssets");
    return log;
}

const WexFoundation::DiskLog& CoreDiskLog::bluetooth() {
    static const WexFoundation::DiskLog log(subsystem(), "Bluetooth");
    return log;
}

const WexFoundation::DiskLog& CoreDiskLog::wirelessState() {
    static const WexFoundation::DiskLog log(subsystem(), "WirelessState");
    return log;
}

const WexFoundation::DiskLog& CoreDiskLog::chargingCaseEnrollment() {
    static const WexFoundation::DiskLog log(subsystem(), "ChargingCaseEnrollment");
    return log;
}

const WexFoundation::DiskLog& CoreDiskLog::batteryAlertsWexCore() {
    static const WexFoundation::DiskLog log(subsystem(), "BatteryAlerts");
    return log;
}

const WexFoundation::DiskLog& CoreDiskLog::prefs() {
    static const WexFoundation::DiskLog log(subsystem(), "SyncedPreferences");
    return log;
}

const WexFoundation::DiskLog& CoreDiskLog::advisories() {
    static const WexFoundation::DiskLog log(subsystem(), "Advisories");
    return log;
}

} // namespace WexCore
