#include "WexFoundation/Device/PowerAdapterInfo.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexFoundation {

void PowerAdapterInfo::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("current", current);
    encoder.encode("watts", watts);
    encoder.encode("voltage", voltage);
    encoder.encode("manufacturer", manufacturer);
    encoder.encode("name", name);
    encoder.encode("model", model);
    encoder.encode("adapterID", adapterID);
    encoder.encode("firmwareVersion", firmwareVersion);
    encoder.encode("hardwareVersion", hardwareVersion);
}

PowerAdapterInfo PowerAdapterInfo::decode(Coding::KeyedDecoder& decoder) {
    return PowerAdapterInfo{
        .current = decoder.decode<std::int64_t>("current"),
        .watts = decoder.decode<std::int64_t>("watts"),
        .voltage = decoder.decode<std::int64_t>("voltage"),
        .manufacturer = decoder.decodeIfPresent<std::string>("manufacturer"),
        .name = decoder.decode<std::string>("name"),
        .model = decoder.decode<std::string>("model"),
        .adapterID = decoder.decodeIfPresent<std::int64_t>("adapterID"),
        .firmwareVersion = decoder.decodeIfPresent<std::string>("firmwareVersion"),
        .hardwareVersion = decoder.decodeIfPresent<std::string>("hardwareVersion"),
    };
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::PowerAdapterInfo>::operator()(
    const WexFoundation::PowerAdapterInfo& info) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(info.current, info.watts, info.voltage, info.manufacturer, info.name, info.model, info.adapterID,
                   info.firmwareVersion, info.hardwareVersion);
    return hasher.finalize();
}
