#include "WexFoundation/BatteryAlerts/ExportedBatteryAlertConfiguration.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

using ExportTargetData = ExportedBatteryAlertConfiguration::TargetData;

template <>
struct Coding::RecordFields<ExportTargetData> {
    using R = ExportTargetData;
    static constexpr auto table = fields(
        field("name", &R::name),
        field("pid", &R::pid),
        field("address", &R::address));
};

template <>
struct Coding::RecordFields<ExportedBatteryAlertConfiguration> {
    using R = ExportedBatteryAlertConfiguration;
    static constexpr auto table = fields(
        field("targetData", &R::targetData),
        field("alertConfiguration", &R::alertConfiguration));
};

void ExportTargetData::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

// Neither record has a blank value to decode into (an address and a
// configuration are always built from something), so both read their fields
// in table order into the aggregate.
ExportTargetData ExportTargetData::decode(Coding::KeyedDecoder& decoder) {
    return ExportTargetData{.name = decoder.decode<std::string>("name"),
                            .pid = decoder.decode<std::int64_t>("pid"),
                            .address = decoder.decode<WCBluetoothAddress>("address")};
}

void ExportedBatteryAlertConfiguration::encode(Coding::KeyedEncoder& encoder) const {
    Coding::encodeFields(encoder, *this);
}

ExportedBatteryAlertConfiguration ExportedBatteryAlertConfiguration::decode(Coding::KeyedDecoder& decoder) {
    return ExportedBatteryAlertConfiguration{
        .targetData = decoder.decode<ExportTargetData>("targetData"),
        .alertConfiguration = decoder.decode<ModernBatteryAlertConfiguration>("alertConfiguration")};
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::ExportedBatteryAlertConfiguration::TargetData>::operator()(
    const WexFoundation::ExportedBatteryAlertConfiguration::TargetData& target) const noexcept {
    return WexFoundation::Coding::hashFields(target);
}

std::size_t std::hash<WexFoundation::ExportedBatteryAlertConfiguration>::operator()(
    const WexFoundation::ExportedBatteryAlertConfiguration& entry) const noexcept {
    return WexFoundation::Coding::hashFields(entry);
}
