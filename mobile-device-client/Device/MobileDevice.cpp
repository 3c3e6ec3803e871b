#include "mobile-device-client/Device/MobileDevice.hpp"

#include "mobile-device-client/Device/DeviceInfoReading.hpp"
#include "mobile-device-client/LE/MobileDeviceBLEData.hpp"
#include "mobile-device-client/Replies/IMDClientError.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexBase/Error.hpp"
#include "WexFoundation/Host/ShortMobileDeviceUDID.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Interfaces/IMDResponse.hpp"

namespace WexIMDClient {

namespace Coding = WexFoundation::Coding;
using namespace WexIMD;

MobileDevice MobileDevice::fromDeviceInfo(const std::string& udid, ConnectionType connectionType,
                                          const ReplyDictionary& info, WexFoundation::Date updatedAt,
                                          std::optional<std::string> companionParentUDID) {
    const auto state = pairingStateFromIMD(read<std::uint64_t>(info, kIMDDeviceInfoPairingState));
    if (state != PairingState::paired) {
        throw ReplyError("MobileDevice can only be initialized from paired device data, but device pairing state is " +
                         LodoFoundation::quoted(WexIMDClient::description(state)) + ".");
    }
    auto name = read<std::string>(info, kIMDDeviceInfoDeviceName);
    auto address = read<std::string>(info, kIMDDeviceInfoBluetoothAddress);
    auto wifiAddress = readWiFiAddress(info);
    WexFoundation::MobileDeviceClass deviceClass(read<std::string>(info, kIMDDeviceInfoDeviceClass));
    MobileDevice device{
        .id = udid,
        .connectionType = connectionType,
        .name = std::move(name),
        .address = std::move(address),
        .wifiAddress = std::move(wifiAddress),
        .deviceClass = std::move(deviceClass),
        .productType = read<std::string>(info, kIMDDeviceInfoProductType),
        .modelCode = read<std::string>(info, kIMDDeviceInfoHardwareModel),
        .platform = readOptionalText(info, kIMDDeviceInfoHardwarePlatform),
        .serialNumber = read<std::string>(info, kIMDDeviceInfoSerialNumber),
        .productName = readOptionalText(info, kIMDDeviceInfoProductName),
        .productVersion = readOptionalText(info, kIMDDeviceInfoProductVersion),
        .buildVersion = readOptionalText(info, kIMDDeviceInfoBuildVersion),
        .releaseType = readOptionalText(info, kIMDDeviceInfoReleaseType),
        .pairingState = state,
    };
    device.companionParentUDID = std::move(companionParentUDID);
    device.lastUpdatedAt = updatedAt;
    device.colorCode = colorCodeFromDeviceInfo(info);
    if (device.deviceClass.supportsCompanion()) {
        try {
            device.companionDeviceIdentifiers =
                read<std::optional<std::vector<std::string>>>(info, kIMDDeviceInfoCompanionDeviceIdentifiers)
                    .value_or(std::vector<std::string>{});
        } catch (const ReplyError&) {
        }
    }
    if (const auto* battery = info.find(kIMDDeviceInfoBattery); battery != nullptr && battery->dictionaryValue()) {
        device.battery = Battery::fromBatteryInfo(*battery->dictionaryValue());
    }
    switch (connectionType) {
    case ConnectionType::companion: device.wirelessConnectionEnabled = true; break;
    case ConnectionType::bluetoothLE: device.wirelessConnectionEnabled = false; break;
    case ConnectionType::USB:
    case ConnectionType::network:
        device.wirelessConnectionEnabled = readBool(info, kIMDDeviceInfoEnableWiFiConnections);
        device.wirelessBuddyID = readOptionalText(info, kIMDDeviceInfoWirelessBuddyID);
        break;
    }
    device.warnings = warningsFromResponse(info);
    return device;
}

MobileDevice::ColorCode MobileDevice::colorCodeFromDeviceInfo(const ReplyDictionary& info) {
    try {
        if (auto number = read<std::optional<std::int64_t>>(info, kIMDDeviceInfoDeviceColor)) {
            return ColorCode::intForm(*number);
        }
    } catch (const ReplyError&) {
    }
    try {
        if (auto text = read<std::optional<std::string>>(info, kIMDDeviceInfoDeviceColor)) {
            return ColorCode::hexForm(std::move(*text));
        }
    } catch (const ReplyError&) {
    }
    return ColorCode::intForm(0);
}

std::vector<WexFoundation::CodableError> MobileDevice::warningsFromResponse(const ReplyDictionary& response) {
    std::vector<WexFoundation::CodableError> warnings;
    const auto* list = response.find(kIMDResponseWarningsKey);
    const auto* array = list != nullptr ? list->arrayValue() : nullptr;
    if (array == nullptr) return warnings;
    for (const auto& element : *array) {
        if (element.dictionaryValue() == nullptr) return {};
    }
    for (const auto& element : *array) warnings.push_back(codableError(IMDErrorParse(element, nullptr)));
    return warnings;
}

std::string MobileDevice::shortID() const { return WexFoundation::shortMobileDeviceUDID(id); }

bool MobileDevice::isCompanionDevice() const {
    return deviceClass.isCompanion() || connectionType == ConnectionType::companion;
}

} // namespace WexIMDClient

template <>
struct WexFoundation::Coding::RecordFields<WexIMDClient::MobileDevice> {
    using R = WexIMDClient::MobileDevice;
    static constexpr auto table = fields(
        field("id", &R::id),
        field("connectionType", &R::connectionType),
        field("name", &R::name),
        field("address", &R::address),
        field("wifiAddress", &R::wifiAddress),
        field("deviceClass", &R::deviceClass),
        field("productType", &R::productType),
        field("modelCode", &R::modelCode),
        field("platform", &R::platform),
        field("serialNumber", &R::serialNumber),
        field("productName", &R::productName),
        field("productVersion", &R::productVersion),
        field("buildVersion", &R::buildVersion),
        field("releaseType", &R::releaseType),
        field("colorCode", &R::colorCode),
        field("battery", &R::battery),
        field("isConnected", &R::isConnected),
        field("connectedAt", &R::connectedAt),
        field("disconnectedAt", &R::disconnectedAt),
        field("lastUpdatedAt", &R::lastUpdatedAt),
        field("wirelessConnectionEnabled", &R::wirelessConnectionEnabled),
        field("wirelessBuddyID", &R::wirelessBuddyID),
        field("companionParentUDID", &R::companionParentUDID),
        field("companionDeviceIdentifiers", &R::companionDeviceIdentifiers),
        field("companionParentAddress", &R::companionParentAddress),
        field("warnings", &R::warnings),
        field("pairingState", &R::pairingState),
        field("bluetoothPeripheralIdentifier", &R::bluetoothPeripheralIdentifier));
    static R blank() { return R{.deviceClass = WexFoundation::MobileDeviceClass::iPhone()}; }
};

namespace WexIMDClient {

void MobileDevice::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

MobileDevice MobileDevice::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<MobileDevice>(decoder); }

void MobileDevice::update(const MobileDeviceBLEData& data, WexFoundation::Date now) {
    if (!data.batteryLevel) throw WexBase::Error("BLE data has no battery level");
    const double level = static_cast<double>(*data.batteryLevel) / 100.0;
    // The LE battery service reports no power source: charging stands for plugged in.
    battery = Battery{.level = level,
                      .charging = data.batteryCharging,
                      .pluggedIn = data.batteryCharging,
                      .fullyCharged = level >= 0.999999};
    bluetoothPeripheralIdentifier = data.peripheral;
    lastUpdatedAt = now;
}

} // namespace WexIMDClient

std::size_t std::hash<WexIMDClient::MobileDevice>::operator()(const WexIMDClient::MobileDevice& device) const noexcept {
    return WexFoundation::Coding::hashFields(device);
}
