/*
 * Builds the disk logs on first use as function-local statics and hands out references that stay
 * valid until static destruction. The seven unfiltered categories share one array indexed by an
 * enum, while the system-state log stands apart because it carries a filter, and the host-swap log
 * because it has its own subsystem.
 */
#include "WexCore/Preferences/CoreDiskLog.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <array>

namespace WexCore {

namespace {

// Building the text inside a function means a log first used during another file's static
// initialisation still finds it ready.
const std::string& coreLogSubsystem() {
    static const std::string name = WexBase::BuildIdentity::identifier("WexCore");
    return name;
}

} // namespace

// An empty optional drops the line. The process's role comes in as an argument, so the rule itself
// depends on no process state.
std::optional<std::string> CoreDiskLog::systemStateFilter(bool inHelper, std::string line) {
    if (!inHelper) return std::nullopt;
    return line;
}

const WexFoundation::DiskLog& CoreDiskLog::systemState() {
    // The filter asks for the process's role whenever it is called, not once when the log is made.
    static const WexFoundation::DiskLog log(
        coreLogSubsystem(), "SystemState", std::nullopt,
        [](std::string line) { return systemStateFilter(WexFoundation::isRunningInWexloHelper(), std::move(line)); }, 10,
        false);
    return log;
}

namespace {

// The categories without a filter, made together on first use.
enum class PlainCategory { deviceAssets, bluetooth, wirelessState, chargingCaseEnrollment, batteryAlerts, prefs, advisories };

const WexFoundation::DiskLog& plainCategoryLog(PlainCategory category) {
    // The entries must keep the order of PlainCategory, since nothing else ties a category to its
    // name; a new category needs an entry at the same position and a larger array size.
    static const std::array<WexFoundation::DiskLog, 7> logs = {
        WexFoundation::DiskLog(coreLogSubsystem(), "DeviceAssets"),
        WexFoundation::DiskLog(coreLogSubsystem(), "Bluetooth"),
        WexFoundation::DiskLog(coreLogSubsystem(), "WirelessState"),
        WexFoundation::DiskLog(coreLogSubsystem(), "ChargingCaseEnrollment"),
        WexFoundation::DiskLog(coreLogSubsystem(), "BatteryAlerts"),
        WexFoundation::DiskLog(coreLogSubsystem(), "SyncedPreferences"),
        WexFoundation::DiskLog(coreLogSubsystem(), "Advisories"),
    };
    // The enumerator's value is the index: batteryAlerts is 4 and picks the fifth entry,
    // "BatteryAlerts".
    return logs[static_cast<std::size_t>(category)];
}

} // namespace

const WexFoundation::DiskLog& CoreDiskLog::deviceAssets() { return plainCategoryLog(PlainCategory::deviceAssets); }
const WexFoundation::DiskLog& CoreDiskLog::bluetooth() { return plainCategoryLog(PlainCategory::bluetooth); }
const WexFoundation::DiskLog& CoreDiskLog::wirelessState() { return plainCategoryLog(PlainCategory::wirelessState); }
const WexFoundation::DiskLog& CoreDiskLog::chargingCaseEnrollment() { return plainCategoryLog(PlainCategory::chargingCaseEnrollment); }
const WexFoundation::DiskLog& CoreDiskLog::batteryAlertsWexCore() { return plainCategoryLog(PlainCategory::batteryAlerts); }
const WexFoundation::DiskLog& CoreDiskLog::prefs() { return plainCategoryLog(PlainCategory::prefs); }
const WexFoundation::DiskLog& CoreDiskLog::advisories() { return plainCategoryLog(PlainCategory::advisories); }

} // namespace WexCore

namespace WexCore {

const WexFoundation::DiskLog& CoreDiskLog::hostSwap() {
    // The identity is read directly, so a first use during static
    // initialisation never sees an unbuilt subsystem text.
    static const WexFoundation::DiskLog log(WexBase::BuildIdentity::identifier("Wexlo.HostSwap"), "HostSwap");
    return log;
}

} // namespace WexCore
