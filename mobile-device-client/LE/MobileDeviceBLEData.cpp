#include "mobile-device-client/LE/MobileDeviceBLEData.hpp"

#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/Logging/DateFormats.hpp"
#include "WexFoundation/Records/Hasher.hpp"

#include <fmt/format.h>

namespace WexIMDClient {

MobileDeviceBLEData MobileDeviceBLEData::make(const WexBase::UUID& peripheral,
                                              const WexFoundation::WCBluetoothAddress& address, WexBase::Date now,
                                              std::string name, WexBase::Data mfg) {
    return MobileDeviceBLEData{.id = peripheral,
                               .peripheral = peripheral,
                               .address = address,
                               .discoveryTime = now,
                               .updateTime = now,
                               .name = std::move(name),
                               .mfg = std::move(mfg)};
}

std::string MobileDeviceBLEData::description() const {
    return fmt::format("{} {} {} {}", address.stringRepresentation(), LodoFoundation::quoted(name),
                       model.value_or("<nil>"), batteryLevel ? fmt::format("{}%", *batteryLevel) : "<nil>");
}

std::string MobileDeviceBLEData::summary() const {
    return fmt::format("state={},batteryLevel={},charging={},batteryUpdatedAt={}", WexFoundation::caseName(state),
                       batteryLevel ? std::to_string(*batteryLevel) : "<nil>", batteryCharging ? "true" : "false",
                       batteryUpdateTime ? WexFoundation::formattedForLog(*batteryUpdateTime) : "<nil>");
}

std::string description(platform::bluetooth::le::CentralState state) {
    const auto raw = static_cast<int>(state);
    if (raw < 0 || raw > static_cast<int>(platform::bluetooth::le::CentralState::poweredOn)) {
        return fmt::format("unknown({})", raw);
    }
    return platform::bluetooth::le::rawValue(state);
}

} // namespace WexIMDClient

std::size_t std::hash<WexIMDClient::MobileDeviceBLEData>::operator()(
    const WexIMDClient::MobileDeviceBLEData& data) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(data.id, data.peripheral, data.address, data.discoveryTime, data.updateTime, data.batteryUpdateTime,
                   data.name, data.mfg, data.state, data.model, data.batteryLevel, data.batteryCharging);
    return hasher.finalize();
}
