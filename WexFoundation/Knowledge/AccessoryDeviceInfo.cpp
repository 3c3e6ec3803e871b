#include "WexFoundation/Knowledge/AccessoryDeviceInfo.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexFoundation {

void AccessoryDeviceInfo::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("model", model);
    encoder.encode("marketingName", marketingName);
    encoder.encode("asset", asset);
    encoder.encode("sfSymbol", sfSymbol);
    encoder.encode("category", category);
}

AccessoryDeviceInfo AccessoryDeviceInfo::decode(Coding::KeyedDecoder& decoder) {
    AccessoryDeviceInfo info;
    info.model = decoder.decodeIfPresent<std::string>("model");
    info.marketingName = decoder.decodeIfPresent<std::string>("marketingName");
    info.asset = decoder.decode<std::string>("asset");
    info.sfSymbol = decoder.decodeIfPresent<DeviceSFSymbol>("sfSymbol");
    // A text that names no category is no error; a value that is no text is.
    if (const auto raw = decoder.decodeIfPresent<std::string>("category")) {
        info.category = fromRawValue<ClassicAccessoryCategory>(*raw).value_or(ClassicAccessoryCategory::unknown);
    }
    return info;
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::AccessoryDeviceInfo>::operator()(
    const WexFoundation::AccessoryDeviceInfo& info) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(info.model, info.marketingName, info.asset, info.sfSymbol,
                   std::string(WexFoundation::rawValue(info.category)));
    return hasher.finalize();
}
