/*
 * Decides staleness by counting whole calendar days from a last-seen date to today.
 */
#include "WexCore/DeviceServices/DeviceStaleness.hpp"

#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexFoundation/Time/CalendarDays.hpp"

namespace WexCore {

bool isStale(const WexFoundation::DeviceDescription& description, const std::string& hostDeviceID,
             const DeviceLastSeenDate& lastSeenDate, std::optional<WexBase::Date> now) {
    const WexBase::Date today = now.value_or(WexBase::Date::now());
    std::optional<WexBase::Date> lastSeen;
    if (description.id != hostDeviceID) lastSeen = lastSeenDate(description);
    // A missing date, or the host whose lookup was skipped, becomes today: 0 days, below the
    // threshold. An empty count gives false.
    const auto days = WexFoundation::wholeCalendarDays(lastSeen.value_or(today), today);
    return days && *days >= WexFoundation::DeviceDescription::stalenessThresholdInDays;
}

} // namespace WexCore
