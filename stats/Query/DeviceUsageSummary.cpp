#include "stats/Query/DeviceUsageSummary.hpp"

#include "WexFoundation/Coding/KeyValueListCoding.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"

using WexStats::DeviceUsageSummary;

template <>
struct WexFoundation::Coding::RecordFields<DeviceUsageSummary> {
    using R = DeviceUsageSummary;
    static constexpr auto table = fields(
        field("listeningTime", &R::listeningTime),
        field("callTime", &R::callTime),
        field("timeInEarPerPart", &R::timeInEarPerPart),
        field("listeningModeSplit", &R::listeningModeSplit),
        field("connectedTime", &R::connectedTime),
        field("disconnectCount", &R::disconnectCount),
        field("lidOpenCount", &R::lidOpenCount),
        field("sessionCount", &R::sessionCount),
        field("chargeCycleCount", &R::chargeCycleCount),
        field("fastestDrainingBattery", &R::fastestDrainingBattery),
        field("mostlyUsedWithDeviceLSB", &R::mostlyUsedWithDeviceLSB));
};

namespace WexStats {

void DeviceUsageSummary::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

DeviceUsageSummary DeviceUsageSummary::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<DeviceUsageSummary>(decoder);
}

} // namespace WexStats

std::size_t std::hash<DeviceUsageSummary>::operator()(const DeviceUsageSummary& value) const noexcept {
    return WexFoundation::Coding::hashFields(value);
}
