#pragma once

// The hardware profile of one classic Bluetooth device, as the system's
// Bluetooth report gives it: address, firmware, serial numbers, vendor and
// product identifiers, charging-case details and the model from the headset
// catalogue. Never changes after it is made.
//
// Keyed form: every field under its own name, absent optionals as null.
// "address", "firmwareVersion" and "serialNumber" are required; the two
// identifiers are clamped into 0...65535 when read, a missing one reads as 0.
//
//   auto profile = BluetoothDeviceProfile::withReport({{"device_address", "AA:BB:CC:DD:EE:FF"}, ...}, *knowledge);

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Coding/CodableError.hpp"
#include "WexBase/Data.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace WexFoundation {
class DeviceKnowledgeManager;
}

namespace WexClassic {

struct BluetoothDeviceProfile {
    WexBase::Data address{};
    std::string firmwareVersion{};
    std::string serialNumber{};
    std::optional<std::string> modelNumber{};
    std::optional<std::string> modelName{};
    std::optional<std::string> serialNumberLeft{};
    std::optional<std::string> serialNumberRight{};
    std::uint16_t vendorID = 0;
    std::uint16_t productID = 0;
    std::optional<std::string> caseName{};
    std::optional<std::string> caseVersion{};
    std::optional<WexBase::Data> caseColor{};
    std::optional<WexBase::Data> casePID{};

    // The profile of one device of the Bluetooth report (its "device_*"
    // texts); the model comes from `knowledge`'s headset catalogue. Throws a CodableError of NSCocoaErrorDomain
    // code 4864 (see profileError()) at the first failing check, in the order:
    // address, firmware and serial present; address valid; product and vendor
    // identifiers present; product, then vendor identifier parse.
    static BluetoothDeviceProfile withReport(const std::map<std::string, std::string>& device,
                                             WexFoundation::DeviceKnowledgeManager& knowledge);

    // An identifier of the report: every "0x" removed wherever it stands, then
    // at most four hexadecimal digits, an optional leading "+", or "-" before
    // zeros only (giving 0). None when the text does not parse.
    static std::optional<std::uint16_t> parseHexadecimalIdentifier(std::string_view text);

    // "<address> FW: <firmware> SN: <serial> [MN: … SNL: … SNR: … CN: "…" ]VID: <v> PID: <p>";
    // the address by its last two bytes and serial numbers by their last
    // four characters only.
    std::string description() const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static BluetoothDeviceProfile decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const BluetoothDeviceProfile&, const BluetoothDeviceProfile&) = default;
};

// The error of withReport(): "NSCocoaErrorDomain", 4864, with the text as
// failure reason, or (for identifiers that do not parse) under "NSUnderlyingError" in its info.
inline constexpr std::string_view cocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr std::int64_t coderReadCorruptError = 4864;

} // namespace WexClassic
