#include "mobile-device-client/Device/MobileDeviceColorCode.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexIMDClient {

namespace Coding = WexFoundation::Coding;

std::int64_t MobileDeviceColorCode::intValue() const {
    const auto* number = std::get_if<std::int64_t>(&value_);
    return number != nullptr ? *number : 0;
}

std::string MobileDeviceColorCode::description() const {
    if (const auto* text = std::get_if<std::string>(&value_)) return *text;
    return std::to_string(std::get<std::int64_t>(value_));
}

// A one-key case record, not a list of fields: coded by hand.
void MobileDeviceColorCode::encode(Coding::KeyedEncoder& encoder) const {
    if (const auto* text = std::get_if<std::string>(&value_)) {
        encoder.nestedRecord("hex").encode("_0", *text);
    } else {
        encoder.nestedRecord("int").encode("_0", std::get<std::int64_t>(value_));
    }
}

MobileDeviceColorCode MobileDeviceColorCode::decode(Coding::KeyedDecoder& decoder) {
    Coding::PathNode node;
    const auto found = decoder.decodeCase({"int", "hex"}, Coding::OneKeyRule::caseKeysOnly, node);
    if (found.name == "hex") return hexForm(found.values.decode<std::string>("_0"));
    return intForm(found.values.decode<std::int64_t>("_0"));
}

} // namespace WexIMDClient

std::size_t std::hash<WexIMDClient::MobileDeviceColorCode>::operator()(
    const WexIMDClient::MobileDeviceColorCode& code) const noexcept {
    WexFoundation::Hasher hasher;
    std::visit([&](const auto& payload) { hasher.combine(code.value_.index(), payload); }, code.value_);
    return hasher.finalize();
}
