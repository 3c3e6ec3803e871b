#include "WexFoundation/Knowledge/DeviceIconPart.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

namespace WexFoundation {

DeviceIconPart::DeviceIconPart(Battery::Position position) {
    switch (position) {
    case Battery::Position::main: rawValue = main.rawValue; break;
    case Battery::Position::chargingCase: rawValue = chargingCase.rawValue; break;
    case Battery::Position::leftBud: rawValue = leftBud.rawValue; break;
    case Battery::Position::rightBud: rawValue = rightBud.rawValue; break;
    }
}

std::int64_t DeviceIconPart::order() const {
    return rawValue >= leftBud.rawValue && rawValue <= chargingCase.rawValue ? rawValue : 0;
}

Battery::Position DeviceIconPart::position() const {
    switch (rawValue) {
    case 1: return Battery::Position::leftBud;
    case 2: return Battery::Position::rightBud;
    case 3: return Battery::Position::chargingCase;
    default: return Battery::Position::main;
    }
}

std::string DeviceIconPart::localizedName() const {
    switch (rawValue) {
    case 1: return LocalizedStrings::DEVICE_ICON_PICKER_PART_LEFT_BUD();
    case 2: return LocalizedStrings::DEVICE_ICON_PICKER_PART_RIGHT_BUD();
    case 3: return LocalizedStrings::DEVICE_ICON_PICKER_PART_CHARGING_CASE();
    default: return LocalizedStrings::DEVICE_ICON_PICKER_PART_COMBINED_BUDS();
    }
}

std::string DeviceIconPart::description() const {
    switch (rawValue) {
    case 0: return "main";
    case 1: return "leftBud";
    case 2: return "rightBud";
    case 3: return "chargingCase";
    default: return "unknown(" + std::to_string(rawValue) + ")";
    }
}

void DeviceIconPart::encode(Coding::Encoder& encoder) const { encoder.encodeInteger(rawValue); }

DeviceIconPart DeviceIconPart::decode(Coding::Decoder& decoder) { return DeviceIconPart(decoder.decodeInteger()); }

} // namespace WexFoundation
