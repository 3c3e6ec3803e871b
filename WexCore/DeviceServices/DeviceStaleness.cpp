#include "WexCore/DeviceServices/DeviceStaleness.hpp"

#include "WexCore/Host/HostDeviceStateProvider.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexFoundation/Time/CalendarDays.hpp"

namespace WexCore {

namespace {

std::optional<WexBase::Date> storedLastSeenDate(const WexFoundation::DeviceDescription& description) {
    return SyncedPreferences::shared()->lastSeenDatePerDevice().read(
        [&](const std::map<std::string, WexBase::Date>& dates) -> std::optional<WexBase::Date> {
            const auto found = dates.find(description.id);
            return found == dates.end() ? std::nullopt : std::optional<WexBase::Date>(found->second);
        });
}

} // namespace

bool isStale(const WexFoundation::DeviceDescription& description, const DeviceStalenessSources& sources) {
    const WexBase::Date now = sources.now ? sources.now() : WexBase::Date::now();
    const std::string hostID =
        sources.hostDeviceID ? sources.hostDeviceID() : HostDeviceStateProvider::shared().currentHostDevice().id;
    std::optional<WexBase::Date> lastSeen;
    if (description.id != hostID) {
        lastSeen = sources.lastSeenDate ? sources.lastSeenDate(description) : storedLastSeenDate(description);
    }
    const auto days = WexFoundation::wholeCalendarDays(lastSeen.value_or(now), now);
    return days && *days >= WexFoundation::DeviceDescription::stalenessThresholdInDays;
}

} // namespace WexCore
