#include "stats/Records/ObservationBatch.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Device/Device.hpp"

using WexStats::ObservationBatch;
using DeviceRecord = WexStats::ObservationBatch::DeviceRecord;

template <>
struct WexFoundation::Coding::RecordFields<DeviceRecord> {
    using R = DeviceRecord;
    static constexpr auto table =
        fields(field("id", &R::id), field("kind", &R::kind), field("model", &R::model), field("name", &R::name));
};

template <>
struct WexFoundation::Coding::RecordFields<ObservationBatch> {
    using R = ObservationBatch;
    static constexpr auto table =
        fields(field("devices", &R::devices), field("battery", &R::battery), field("events", &R::events));
};

namespace WexStats {

DeviceRecord DeviceRecord::fromDevice(const WexFoundation::Device& device) {
    return DeviceRecord{.id = device.id,
                        .kind = WexFoundation::rawValue(device.kind),
                        .model = device.model,
                        .name = device.name.value_or(device.marketingName)};
}

void DeviceRecord::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

DeviceRecord DeviceRecord::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<DeviceRecord>(decoder);
}

void ObservationBatch::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

ObservationBatch ObservationBatch::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<ObservationBatch>(decoder);
}

} // namespace WexStats

std::size_t std::hash<DeviceRecord>::operator()(const DeviceRecord& record) const noexcept {
    return WexFoundation::Coding::hashFields(record);
}
