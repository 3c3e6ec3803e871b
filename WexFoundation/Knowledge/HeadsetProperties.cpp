#include "WexFoundation/Knowledge/HeadsetProperties.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<HeadsetProperties> {
    using R = HeadsetProperties;
    // missingAs the member itself: a missing or null key keeps the default
    // the blank record holds.
    static constexpr auto table = fields(
        field("marketingName", &R::marketingName),
        field("modelName", &R::modelName),
        field("brand", &R::brand, missingAs(&R::brand)),
        field("hasChargingCase", &R::hasChargingCase, missingAs(&R::hasChargingCase)),
        field("minSystemVersion", &R::minSystemVersion),
        field("minAppVersion", &R::minAppVersion),
        field("listeningModes", &R::listeningModes, missingAs(&R::listeningModes)),
        field("hasVolumeControls", &R::hasVolumeControls, missingAs(&R::hasVolumeControls)),
        field("volumeControlsUseClickHold", &R::volumeControlsUseClickHold, missingAs(&R::volumeControlsUseClickHold)),
        field("hasH1", &R::hasH1, missingAs(&R::hasH1)),
        field("hasSmartCase", &R::hasSmartCase, missingAs(&R::hasSmartCase)),
        field("colorCodeOverrides", &R::colorCodeOverrides, missingAs(&R::colorCodeOverrides)),
        field("colorCodeSize", &R::colorCodeSize, missingAs(&R::colorCodeSize)),
        field("productID", &R::productID),
        field("rightBudProductID", &R::rightBudProductID),
        field("chargingCaseProductID", &R::chargingCaseProductID),
        field("isZorPods", &R::isZorPods, missingAs(&R::isZorPods)),
        field("supportsPento", &R::supportsPento, missingAs(&R::supportsPento)),
        field("supportsCallAutoAnswer", &R::supportsCallAutoAnswer, missingAs(&R::supportsCallAutoAnswer)),
        field("hasMagneticEarbuds", &R::hasMagneticEarbuds, missingAs(&R::hasMagneticEarbuds)),
        field("sfSymbols", &R::sfSymbols),
        field("colorCodeMask", &R::colorCodeMask),
        field("modelNumber", &R::modelNumber),
        field("isSpecialBeatsDevice", &R::isSpecialBeatsDevice, missingAs(&R::isSpecialBeatsDevice)));
};

HeadsetProperties HeadsetProperties::fallback() {
    static const HeadsetProperties placeholder = [] {
        HeadsetProperties properties;
        properties.marketingName = "Unknown";
        properties.colorCodeSize = kColorCodeFourBits;
        return properties;
    }();
    return placeholder;
}

std::int64_t HeadsetProperties::colorCode(std::uint8_t byte) const {
    if (colorCodeMask) return byte & *colorCodeMask;
    if (!colorCodeOverrides.empty()) {
        if (const auto found = colorCodeOverrides.find(std::to_string(byte)); found != colorCodeOverrides.end()) {
            return found->second;
        }
    }
    if (colorCodeSize == kColorCodeFourBits) return byte >> 4;
    return byte;
}

std::optional<std::string> HeadsetProperties::systemImageName(Battery::Position position) const {
    if (!sfSymbols || !sfSymbols->isSupported()) return std::nullopt;
    return sfSymbols->name(position);
}

std::set<DeviceIconPart> HeadsetProperties::iconPickerParts() const {
    if (hasChargingCase) {
        return {DeviceIconPart::main, DeviceIconPart::chargingCase, DeviceIconPart::leftBud, DeviceIconPart::rightBud};
    }
    return {DeviceIconPart::main};
}

void HeadsetProperties::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

HeadsetProperties HeadsetProperties::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<HeadsetProperties>(decoder);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::HeadsetProperties>::operator()(
    const WexFoundation::HeadsetProperties& properties) const noexcept {
    return WexFoundation::Coding::hashFields(properties);
}
