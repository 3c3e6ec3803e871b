#pragma once

// A device attached to this computer but not paired with it yet, as the
// pairing flow lists it: what lockdown tells before trust is established.
//
// Keyed form: the field names in declaration order; the five optional texts
// only when present, every other key required. Equality and hashing take all
// seventeen fields.

#include "mobile-device-client/Device/MobileDevice.hpp"
#include "mobile-device-client/Replies/ReplyReading.hpp"
#include "WexFoundation/Base.hpp"
#include "WexFoundation/Coding/CodableError.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/MobileDeviceClass.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace WexIMDClient {

struct UnpairedMobileDevice {
    std::string id{}; // the UDID
    MobileDeviceConnectionType connectionType = MobileDeviceConnectionType::USB;
    std::string name{};
    std::optional<std::string> wifiAddress{};
    WexFoundation::MobileDeviceClass deviceClass;
    std::string productType{};
    std::string modelCode{};
    std::optional<std::string> productName{};
    std::optional<std::string> productVersion{};
    std::optional<std::string> buildVersion{};
    std::optional<std::string> releaseType{};
    MobileDeviceColorCode colorCode = MobileDeviceColorCode::intForm(0);
    bool isConnected = true;
    WexFoundation::Date connectedAt = WexFoundation::Date::now();
    WexFoundation::Date lastUpdatedAt = connectedAt; // the same moment when neither is given
    std::vector<WexFoundation::CodableError> warnings{};
    MobileDevicePairingState pairingState = MobileDevicePairingState::invalid;

    // Reads a device-information response in any pairing state. Throws the
    // first failed read's ReplyError: "PairingState" (unsigned), "DeviceName",
    // "DeviceClass", "ProductType", "HardwareModel". A missing "WiFiAddress"
    // reads as absent (the server reports it as a warning); the other
    // optional texts, the colour and the warnings never fail.
    static UnpairedMobileDevice fromDeviceInfo(const std::string& id, MobileDeviceConnectionType connectionType,
                                               const ReplyDictionary& info, WexFoundation::Date lastUpdatedAt);

    const std::string& marketingName() const { return deviceClass.marketingName(); }
    bool supportsCompanionDevice() const { return deviceClass.supportsCompanion(); }
    // The UDID's last 16 characters.
    std::string shortID() const;
    // Emoji, space, shortID(), " -state- <class model>".
    std::string description() const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static UnpairedMobileDevice decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const UnpairedMobileDevice&, const UnpairedMobileDevice&) = default;
};

} // namespace WexIMDClient

template <>
struct std::hash<WexIMDClient::UnpairedMobileDevice> {
    std::size_t operator()(const WexIMDClient::UnpairedMobileDevice& device) const noexcept;
};
