#include "WexFoundation/Device/Device.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"

namespace WexFoundation {

std::string Device::debugName() const { return id + " (" + model + ")"; }

std::string Device::quotedDebugName() const { return LodoFoundation::quoted(debugName()); }

void Device::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("source", source);
    encoder.encode("kind", kind);
    encoder.encode("id", id);
    encoder.encode("counterpartId", counterpartId);
    encoder.encode("productId", productId);
    encoder.encode("brand", brand);
    encoder.encode("marketingName", marketingName);
    encoder.encode("updatedAt", updatedAt);
    encoder.encode("name", name);
    encoder.encode("model", model);
    encoder.encode("colorCode", colorCode);
    encoder.encode("batteries", batteries);
    encoder.encode("needsSetup", needsSetup);
    encoder.encode("case", chargingCase);
    encoder.encode("isPaired", isPaired);
    encoder.encode("distance", distance);
    encoder.encode("smartChargingCase", smartChargingCase);
    encoder.encode("status", status);
    encoder.encode("audioState", audioState);
    encoder.encode("address", address);
    encoder.encode("lastHostAddressLSB", lastHostAddressLSB);
    encoder.encode("smoothedRSSI", smoothedRSSI);
    encoder.encode("rssiFloor", rssiFloor);
    encoder.encode("rssiCeiling", rssiCeiling);
    encoder.encode("isConnectedToHost", isConnectedToHost);
    encoder.encode("currentListeningMode", currentListeningMode);
    encoder.encode("currentSpatialAudioMode", currentSpatialAudioMode);
    encoder.encode("isInputAudioRoute", isInputAudioRoute);
    encoder.encode("_inEarState", _inEarState);
    encoder.encode("_inCaseState", _inCaseState);
    encoder.encode("isBLEDevice", isBLEDevice);
    encoder.encode("classicCategory", classicCategory);
    encoder.encode("classicCategoryOrigin", classicCategoryOrigin);
    encoder.encode("classicVendor", classicVendor);
    encoder.encode("hostSpecificID", hostSpecificID);
    encoder.encode("mobileDeviceClass", mobileDeviceClass);
}

Device Device::decode(Coding::KeyedDecoder& decoder) {
    return Device{
        .source = decoder.decode<DeviceSource>("source"),
        .kind = decoder.decode<DeviceKind>("kind"),
        .id = decoder.decode<std::string>("id"),
        .counterpartId = decoder.decodeIfPresent<std::string>("counterpartId"),
        .productId = decoder.decodeIfPresent<std::int64_t>("productId"),
        .brand = decoder.decode<std::string>("brand"),
        .marketingName = decoder.decode<std::string>("marketingName"),
        .updatedAt = decoder.decode<NotHashable<Date>>("updatedAt"),
        .name = decoder.decodeIfPresent<std::string>("name"),
        .model = decoder.decode<std::string>("model"),
        .colorCode = decoder.decode<std::int64_t>("colorCode"),
        .batteries = decoder.decode<std::vector<Battery>>("batteries"),
        .needsSetup = decoder.decode<bool>("needsSetup"),
        .chargingCase = decoder.decodeIfPresent<ChargingCase>("case"),
        .isPaired = decoder.decode<bool>("isPaired"),
        .distance = decoder.decodeIfPresent<Distance>("distance"),
        .smartChargingCase = decoder.decodeIfPresent<SmartChargingCase>("smartChargingCase"),
        .status = decoder.decodeIfPresent<HeadsetStatus>("status"),
        .audioState = decoder.decodeIfPresent<AudioState>("audioState"),
        .address = decoder.decode<Data>("address"),
        .lastHostAddressLSB = decoder.decodeIfPresent<Data>("lastHostAddressLSB"),
        .smoothedRSSI = decoder.decode<std::int64_t>("smoothedRSSI"),
        .rssiFloor = decoder.decode<std::int64_t>("rssiFloor"),
        .rssiCeiling = decoder.decode<std::int64_t>("rssiCeiling"),
        .isConnectedToHost = decoder.decode<bool>("isConnectedToHost"),
        .currentListeningMode = decoder.decodeIfPresent<ListeningMode>("currentListeningMode"),
        .currentSpatialAudioMode = decoder.decodeIfPresent<SpatialAudioMode>("currentSpatialAudioMode"),
        .isInputAudioRoute = decoder.decodeIfPresent<bool>("isInputAudioRoute"),
        ._inEarState = decoder.decodeIfPresent<std::set<BudState>>("_inEarState"),
        ._inCaseState = decoder.decodeIfPresent<std::set<BudState>>("_inCaseState"),
        .isBLEDevice = decoder.decode<bool>("isBLEDevice"),
        .classicCategory = decoder.decodeIfPresent<ClassicAccessoryCategory>("classicCategory"),
        .classicCategoryOrigin = decoder.decodeIfPresent<ClassicAccessoryCategoryOrigin>("classicCategoryOrigin"),
        .classicVendor = decoder.decodeIfPresent<DeviceVendor>("classicVendor"),
        .hostSpecificID = decoder.decodeIfPresent<std::string>("hostSpecificID"),
        .mobileDeviceClass = decoder.decodeIfPresent<MobileDeviceClass>("mobileDeviceClass"),
    };
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::Device>::operator()(const WexFoundation::Device& device) const noexcept {
    const auto& d = device;
    WexFoundation::Hasher hasher;
    hasher.combine(d.source, d.kind, d.id, d.counterpartId, d.productId, d.brand, d.marketingName, d.updatedAt, d.name,
                   d.model, d.colorCode, d.batteries, d.needsSetup, d.chargingCase, d.isPaired, d.distance,
                   d.smartChargingCase, d.status, d.audioState, d.address, d.lastHostAddressLSB, d.smoothedRSSI,
                   d.rssiFloor, d.rssiCeiling, d.isConnectedToHost, d.currentListeningMode, d.currentSpatialAudioMode,
                   d.isInputAudioRoute, d._inEarState, d._inCaseState, d.isBLEDevice, d.classicCategory,
                   d.classicCategoryOrigin, d.classicVendor, d.hostSpecificID, d.mobileDeviceClass);
    return hasher.finalize();
}
