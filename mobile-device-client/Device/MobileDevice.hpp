#pragma once

// The record of one paired iPhone, iPad, Watch or other device of the
// lockdown family, read from a device-information reply (fromDeviceInfo) or
// from a companion reply for a Watch read through its iPhone.
//
// Keyed form: the field names as keys, in declaration order; absent optionals
// are left out, every other key is required. connectionType and pairingState
// are their integer raw values, deviceClass its raw value, colorCode a one-key
// record, bluetoothPeripheralIdentifier the UUID's text, dates the coder's.
// Equality and hashing take all 28 fields in order.
//
//   auto device = MobileDevice::fromDeviceInfo(udid, MobileDevice::ConnectionType::USB, response, Date::now());
//   log.log(device.description());   // "🔌 4D5E6F70... <iPhone D22AP -87%>": short UDID, never names or serials

#include "mobile-device-client/Device/MobileDeviceBattery.hpp"
#include "mobile-device-client/Device/MobileDeviceColorCode.hpp"
#include "mobile-device-client/Device/MobileDeviceEnums.hpp"
#include "mobile-device-client/Device/MobileDeviceEvent.hpp"
#include "mobile-device-client/Device/MobileDeviceStub.hpp"
#include "mobile-device-client/Replies/ReplyReading.hpp"
#include "WexFoundation/Base.hpp"
#include "WexFoundation/Coding/CodableError.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/MobileDeviceClass.hpp"
#include "WexBase/UUID.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace WexFoundation {
class DeviceKnowledgeManager;
}

namespace WexIMDClient {

struct MobileDeviceBLEData;

struct MobileDevice {
    using ConnectionType = MobileDeviceConnectionType;
    using PairingState = MobileDevicePairingState;
    using Wallpaper = MobileDeviceWallpaper;
    using ColorCode = MobileDeviceColorCode;
    using Battery = MobileDeviceBattery;
    using Stub = MobileDeviceStub;
    using Event = MobileDeviceEvent;
    using EnableWirelessConnectionReason = MobileDeviceEnableWirelessConnectionReason;

    std::string id{}; // the UDID
    ConnectionType connectionType = ConnectionType::USB;
    std::string name{};
    std::string address{}; // Bluetooth
    std::optional<std::string> wifiAddress{};
    WexFoundation::MobileDeviceClass deviceClass;
    std::string productType{};
    std::string modelCode{};
    std::optional<std::string> platform{};
    std::string serialNumber{};
    std::optional<std::string> productName{};
    std::optional<std::string> productVersion{};
    std::optional<std::string> buildVersion{};
    std::optional<std::string> releaseType{};
    ColorCode colorCode = ColorCode::intForm(0);
    std::optional<Battery> battery{};
    bool isConnected = true;
    WexFoundation::Date connectedAt = WexFoundation::Date::now();
    std::optional<WexFoundation::Date> disconnectedAt{};
    WexFoundation::Date lastUpdatedAt = connectedAt; // the same moment when neither is given
    bool wirelessConnectionEnabled = false;
    std::optional<std::string> wirelessBuddyID{};
    std::optional<std::string> companionParentUDID{};
    std::vector<std::string> companionDeviceIdentifiers{};
    std::optional<std::string> companionParentAddress{};
    std::vector<WexFoundation::CodableError> warnings{};
    PairingState pairingState = PairingState::invalid;
    std::optional<WexBase::UUID> bluetoothPeripheralIdentifier{};

    // Reads a paired device's device-information response. Throws the first
    // failed read's ReplyError, in this order: "PairingState" (unsigned), the
    // paired check ("MobileDevice can only be initialized from paired device
    // data, but device pairing state is "<state>"."), "DeviceName",
    // "BluetoothAddress", "DeviceClass", "ProductType", "HardwareModel",
    // "SerialNumber", the "Battery" dictionary's capacity, and
    // "EnableWifiConnections" (USB and network only). Optional values, the
    // colour, companions and warnings never fail the read; neither does a
    // missing "WiFiAddress", which the server reports as a warning of its own
    // (a present one of another kind still fails).
    static MobileDevice fromDeviceInfo(const std::string& udid, ConnectionType connectionType,
                                       const ReplyDictionary& deviceInfo, WexFoundation::Date updatedAt,
                                       std::optional<std::string> companionParentUDID = std::nullopt);

    // "DeviceColor" as an integer (int form), else as text (hex form, even
    // digits only), else int 0. Never fails.
    static ColorCode colorCodeFromDeviceInfo(const ReplyDictionary& deviceInfo);
    // The response's "warnings" list of error dictionaries, each parsed and
    // kept in order; empty when missing or not a list of dictionaries.
    static std::vector<WexFoundation::CodableError> warningsFromResponse(const ReplyDictionary& response);

    // The UDID's last 16 characters, for log lines.
    std::string shortID() const;
    const std::string& marketingName() const { return deviceClass.marketingName(); }
    bool supportsCompanionDevice() const { return deviceClass.supportsCompanion(); }
    // The class says so, or the device was read through its parent.
    bool isCompanionDevice() const;
    Stub stub() const { return {id, connectionType}; }
    // Why this device needs Wi-Fi connections enabled for this computer,
    // whose wireless buddy identifier is localBuddyID (compared exactly);
    // none when it needs nothing. Only USB devices are ever asked.
    std::optional<EnableWirelessConnectionReason> enableWirelessConnectionReason(const std::string& localBuddyID) const;
    // Takes an LE reading: a new battery (percent / 100; charging counts as
    // plugged in), the peripheral and lastUpdatedAt = now. Throws "BLE data
    // has no battery level", changing nothing, when the reading has no level.
    void update(const MobileDeviceBLEData& data, WexFoundation::Date now);

    // Presentation (MobileDevicePresentation.cpp). The symbol of the model's
    // industrial design as the knowledge manager names it, else the class's.
    std::string systemImage(WexFoundation::DeviceKnowledgeManager& knowledge) const;
    std::string shortBatteryDescription() const;
    std::string connectionStateDescription() const;
    bool supportsWallpaperService() const;
    // Emoji, space, shortID, space, "<" class model battery ">".
    std::string description() const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static MobileDevice decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const MobileDevice&, const MobileDevice&) = default;
};

} // namespace WexIMDClient

template <>
struct std::hash<WexIMDClient::MobileDevice> {
    std::size_t operator()(const WexIMDClient::MobileDevice& device) const noexcept;
};
