#include "WexClassic/Records/BluetoothDeviceProfile.hpp"

#include "WexClassic/Records/Hexadecimal.hpp"
#include "WexClassic/Records/LogPrivacy.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

#include <fmt/format.h>

#include <vector>

namespace WexFoundation {

using WexClassic::BluetoothDeviceProfile;

template <>
struct Coding::RecordFields<BluetoothDeviceProfile> {
    using R = BluetoothDeviceProfile;
    static constexpr auto table = fields(
        field("address", &R::address),
        field("firmwareVersion", &R::firmwareVersion),
        field("serialNumber", &R::serialNumber),
        field("modelNumber", &R::modelNumber, nullWhenAbsent),
        field("modelName", &R::modelName, nullWhenAbsent),
        field("serialNumberLeft", &R::serialNumberLeft, nullWhenAbsent),
        field("serialNumberRight", &R::serialNumberRight, nullWhenAbsent),
        field("vendorID", &R::vendorID, clampedWhenDecoded),
        field("productID", &R::productID, clampedWhenDecoded),
        field("caseName", &R::caseName, nullWhenAbsent),
        field("caseVersion", &R::caseVersion, nullWhenAbsent),
        field("caseColor", &R::caseColor, nullWhenAbsent),
        field("casePID", &R::casePID, nullWhenAbsent));
};

} // namespace WexFoundation

namespace WexClassic {

namespace {

// The one description the coder-read-corrupt error has.
constexpr std::string_view corruptDataText = "The data couldn’t be read because it isn’t in the correct format.";

WexFoundation::CodableError profileError(std::string failureReason) {
    return WexFoundation::CodableError(std::string(cocoaErrorDomain), coderReadCorruptError,
                                       std::string(corruptDataText), std::move(failureReason));
}

WexFoundation::CodableError identifierError(std::string underlying) {
    return WexFoundation::CodableError(std::string(cocoaErrorDomain), coderReadCorruptError,
                                       std::string(corruptDataText), std::nullopt, std::nullopt, std::nullopt,
                                       {{"NSUnderlyingError", std::move(underlying)}});
}

const std::string* find(const std::map<std::string, std::string>& device, const char* key) {
    const auto it = device.find(key);
    return it == device.end() ? nullptr : &it->second;
}

std::optional<std::string> optionalText(const std::map<std::string, std::string>& device, const char* key) {
    if (const auto* text = find(device, key)) return *text;
    return std::nullopt;
}

} // namespace

std::optional<std::uint16_t> BluetoothDeviceProfile::parseHexadecimalIdentifier(std::string_view text) {
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '0' && i + 1 < text.size() && text[i + 1] == 'x') {
            ++i;
            continue;
        }
        digits.push_back(text[i]);
    }
    return parseHexadecimal16(digits);
}

BluetoothDeviceProfile BluetoothDeviceProfile::withReport(const std::map<std::string, std::string>& device,
                                                          WexFoundation::DeviceKnowledgeManager& knowledge) {
    const auto* addressText = find(device, "device_address");
    if (!addressText) throw profileError("Missing device_address key");
    const auto* firmware = find(device, "device_firmwareVersion");
    if (!firmware) throw profileError("Missing device_firmwareVersion key");
    const auto* serial = find(device, "device_serialNumber");
    if (!serial) throw profileError("Missing device_serialNumber key");
    if (!WexFoundation::WCBluetoothAddress::isValidMACAddress(*addressText)) throw profileError("Invalid MAC address");
    const auto* productText = find(device, "device_productID");
    if (!productText) throw profileError("Missing device_productID key");
    const auto* vendorText = find(device, "device_vendorID");
    if (!vendorText) throw profileError("Missing device_vendorID key");
    const auto product = parseHexadecimalIdentifier(*productText);
    if (!product) throw identifierError("Invalid productID: " + *productText);
    const auto vendor = parseHexadecimalIdentifier(*vendorText);
    if (!vendor) throw identifierError("Invalid vendorID: " + *vendorText);

    BluetoothDeviceProfile profile{
        .address = WexFoundation::WCBluetoothAddress(*addressText).dataRepresentation(),
        .firmwareVersion = *firmware,
        .serialNumber = *serial,
        .serialNumberLeft = optionalText(device, "device_serialNumberLeft"),
        .serialNumberRight = optionalText(device, "device_serialNumberRight"),
        .vendorID = *vendor,
        .productID = *product,
        .caseVersion = optionalText(device, "device_caseVersion"),
    };
    if (const auto properties = knowledge.headsetProperties(profile.productID)) {
        profile.modelName = properties->marketingName;
        profile.modelNumber = properties->modelNumber;
    }
    return profile;
}

std::string BluetoothDeviceProfile::description() const {
    std::vector<std::string> extras;
    if (modelNumber) extras.push_back("MN: " + *modelNumber);
    if (serialNumberLeft) extras.push_back("SNL: " + privateSerialNumber(*serialNumberLeft));
    if (serialNumberRight) extras.push_back("SNR: " + privateSerialNumber(*serialNumberRight));
    if (caseName && !caseName->empty() && *caseName != "0") extras.push_back("CN: \"" + *caseName + "\"");
    const std::string extrasText = extras.empty() ? "" : fmt::format("{} ", fmt::join(extras, " "));
    return fmt::format("{} FW: {} SN: {} {}VID: {} PID: {}", privateAddress(address), firmwareVersion,
                       privateSerialNumber(serialNumber), extrasText, vendorID, productID);
}

void BluetoothDeviceProfile::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

BluetoothDeviceProfile BluetoothDeviceProfile::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<BluetoothDeviceProfile>(decoder);
}

} // namespace WexClassic
