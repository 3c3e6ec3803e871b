#include "WexFoundation/Device/MobileDeviceClass.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"

namespace WexFoundation {

MobileDeviceClass::MobileDeviceClass(std::string rawValue)
    : rawValue_(std::move(rawValue)), marketingName_(rawValue_), supportsCompanion_(rawValue_ == "iPhone"),
      isCompanion_(rawValue_ == "Watch") {
    if (isCompanion_) companionParentClasses_.emplace_back("iPhone");
}

void MobileDeviceClass::encode(Coding::Encoder& encoder) const { encoder.encodeString(rawValue_); }

MobileDeviceClass MobileDeviceClass::decode(Coding::Decoder& decoder) { return MobileDeviceClass(decoder.decodeString()); }

} // namespace WexFoundation
