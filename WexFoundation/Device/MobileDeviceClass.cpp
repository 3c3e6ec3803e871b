#include "WexFoundation/Device/MobileDeviceClass.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"

#include <atomic>

namespace WexFoundation {

namespace {

std::atomic<MobileDeviceClass::Catalogue> catalogue{nullptr};

} // namespace

void MobileDeviceClass::setCatalogue(Catalogue source) { catalogue.store(source); }

MobileDeviceClass MobileDeviceClass::withFacts(std::string rawValue, std::string marketingName, bool supportsCompanion,
                                               bool isCompanion, std::vector<MobileDeviceClass> companionParentClasses) {
    MobileDeviceClass made;
    made.rawValue_ = std::move(rawValue);
    made.marketingName_ = std::move(marketingName);
    made.supportsCompanion_ = supportsCompanion;
    made.isCompanion_ = isCompanion;
    made.companionParentClasses_ = std::move(companionParentClasses);
    return made;
}

MobileDeviceClass::MobileDeviceClass(std::string_view rawValue) {
    if (const auto source = catalogue.load()) {
        *this = source(rawValue);
        return;
    }
    *this = builtIn(rawValue);
}

MobileDeviceClass MobileDeviceClass::builtIn(std::string_view rawValue) {
    const bool isWatch = rawValue == kMobileDeviceClass_Watch;
    std::vector<MobileDeviceClass> parents;
    if (isWatch) parents.push_back(builtIn(kMobileDeviceClass_iPhone));
    return withFacts(std::string(rawValue), std::string(rawValue), rawValue == kMobileDeviceClass_iPhone, isWatch,
                     std::move(parents));
}

void MobileDeviceClass::encode(Coding::Encoder& encoder) const { encoder.encodeString(rawValue_); }

MobileDeviceClass MobileDeviceClass::decode(Coding::Decoder& decoder) { return MobileDeviceClass(decoder.decodeString()); }

} // namespace WexFoundation
