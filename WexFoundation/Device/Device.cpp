#include "WexFoundation/Device/Device.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"

namespace WexFoundation {

std::string Device::debugName() const { return id + " (" + model + ")"; }

std::string Device::quotedDebugName() const { return LodoFoundation::quoted(debugName()); }

template <>
struct Coding::RecordFields<Device> {
    using R = Device;
    static constexpr auto table = fields(
        field("source", &R::source),
        field("kind", &R::kind),
        field("id", &R::id),
        field("counterpartId", &R::counterpartId),
        field("productId", &R::productId),
        field("brand", &R::brand),
        field("marketingName", &R::marketingName),
        field("updatedAt", &R::updatedAt),
        field("name", &R::name),
        field("model", &R::model),
        field("colorCode", &R::colorCode),
        field("batteries", &R::batteries),
        field("needsSetup", &R::needsSetup),
        field("case", &R::chargingCase),
        field("isPaired", &R::isPaired),
        field("distance", &R::distance),
        field("smartChargingCase", &R::smartChargingCase),
        field("status", &R::status),
        field("audioState", &R::audioState),
        field("address", &R::address),
        field("lastHostAddressLSB", &R::lastHostAddressLSB),
        field("smoothedRSSI", &R::smoothedRSSI),
        field("rssiFloor", &R::rssiFloor),
        field("rssiCeiling", &R::rssiCeiling),
        field("isConnectedToHost", &R::isConnectedToHost),
        field("currentListeningMode", &R::currentListeningMode),
        field("currentSpatialAudioMode", &R::currentSpatialAudioMode),
        field("isInputAudioRoute", &R::isInputAudioRoute),
        field("_inEarState", &R::_inEarState),
        field("_inCaseState", &R::_inCaseState),
        field("isBLEDevice", &R::isBLEDevice),
        field("classicCategory", &R::classicCategory),
        field("classicCategoryOrigin", &R::classicCategoryOrigin),
        field("classicVendor", &R::classicVendor),
        field("hostSpecificID", &R::hostSpecificID),
        field("mobileDeviceClass", &R::mobileDeviceClass));
};

void Device::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

Device Device::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<Device>(decoder); }

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::Device>::operator()(const WexFoundation::Device& device) const noexcept {
    return WexFoundation::Coding::hashFields(device);
}
