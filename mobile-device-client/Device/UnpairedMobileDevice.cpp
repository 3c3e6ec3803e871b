#include "mobile-device-client/Device/UnpairedMobileDevice.hpp"

#include "mobile-device-client/Device/DeviceInfoReading.hpp"
#include "mobile-device-client/Device/MobileDevicePresentation.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Host/ShortMobileDeviceUDID.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

#include <fmt/format.h>

namespace WexIMDClient {

namespace Coding = WexFoundation::Coding;
using namespace WexIMD;

UnpairedMobileDevice UnpairedMobileDevice::fromDeviceInfo(const std::string& id, MobileDeviceConnectionType connectionType,
                                                          const ReplyDictionary& info, WexFoundation::Date lastUpdatedAt) {
    const auto state = pairingStateFromIMD(read<std::uint64_t>(info, kIMDDeviceInfoPairingState));
    auto name = read<std::string>(info, kIMDDeviceInfoDeviceName);
    auto wifiAddress = readWiFiAddress(info);
    WexFoundation::MobileDeviceClass deviceClass(read<std::string>(info, kIMDDeviceInfoDeviceClass));
    UnpairedMobileDevice device{
        .id = id,
        .connectionType = connectionType,
        .name = std::move(name),
        .wifiAddress = std::move(wifiAddress),
        .deviceClass = std::move(deviceClass),
        .productType = read<std::string>(info, kIMDDeviceInfoProductType),
        .modelCode = read<std::string>(info, kIMDDeviceInfoHardwareModel),
        .productName = readOptionalText(info, kIMDDeviceInfoProductName),
        .productVersion = readOptionalText(info, kIMDDeviceInfoProductVersion),
        .buildVersion = readOptionalText(info, kIMDDeviceInfoBuildVersion),
        .releaseType = readOptionalText(info, kIMDDeviceInfoReleaseType),
        .pairingState = state,
    };
    device.lastUpdatedAt = lastUpdatedAt;
    device.colorCode = MobileDevice::colorCodeFromDeviceInfo(info);
    device.warnings = MobileDevice::warningsFromResponse(info);
    return device;
}

std::string UnpairedMobileDevice::shortID() const { return WexFoundation::shortMobileDeviceUDID(id); }

// The short UDID (its last 16 characters), not the piece before its first
// dash: a UDID without a dash would otherwise appear whole in the logs.
std::string UnpairedMobileDevice::description() const {
    return fmt::format("{} {} -{}- <{} {}>", emoji(connectionType), shortID(),
                       WexIMDClient::description(pairingState), deviceClass.rawValue(), modelCode);
}

} // namespace WexIMDClient

template <>
struct WexFoundation::Coding::RecordFields<WexIMDClient::UnpairedMobileDevice> {
    using R = WexIMDClient::UnpairedMobileDevice;
    static constexpr auto table = fields(
        field("id", &R::id),
        field("connectionType", &R::connectionType),
        field("name", &R::name),
        field("wifiAddress", &R::wifiAddress),
        field("deviceClass", &R::deviceClass),
        field("productType", &R::productType),
        field("modelCode", &R::modelCode),
        field("productName", &R::productName),
        field("productVersion", &R::productVersion),
        field("buildVersion", &R::buildVersion),
        field("releaseType", &R::releaseType),
        field("colorCode", &R::colorCode),
        field("isConnected", &R::isConnected),
        field("connectedAt", &R::connectedAt),
        field("lastUpdatedAt", &R::lastUpdatedAt),
        field("warnings", &R::warnings),
        field("pairingState", &R::pairingState));
    static R blank() { return R{.deviceClass = WexFoundation::MobileDeviceClass::iPhone()}; }
};

namespace WexIMDClient {

void UnpairedMobileDevice::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

UnpairedMobileDevice UnpairedMobileDevice::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<UnpairedMobileDevice>(decoder);
}

} // namespace WexIMDClient

std::size_t std::hash<WexIMDClient::UnpairedMobileDevice>::operator()(
    const WexIMDClient::UnpairedMobileDevice& device) const noexcept {
    return WexFoundation::Coding::hashFields(device);
}
