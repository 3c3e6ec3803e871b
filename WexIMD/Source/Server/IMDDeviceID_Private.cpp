#include "WexIMD/Source/Server/IMDDeviceID_Private.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Server/IMDRunnerImplementation.hpp"
#include "WexIMD/Source/Support/IMDDiagnostics.hpp"

namespace WexIMD {

IMDValue::Dictionary IMDDeviceIDCreateFromUDIDAndBluetoothAddress(std::string udid,
                                                                   std::optional<std::string> address) {
    return {
        {kIMDDeviceIdentifierUDID, IMDValue(std::move(udid))},
        {kIMDDeviceIdentifierBluetoothAddress, IMDValue(address.value_or(""))},
    };
}

std::optional<IMDValue::Dictionary> IMDDeviceIDCreate(IMDDevice& device, IMDLockdownClient* lockdown) {
    auto udid = device.udid();
    if (!udid) {
        IMD_ERROR_DIAGNOSTIC("Unexpected: idevice_get_udid failed");
        return std::nullopt;
    }
    std::optional<std::string> address;
    if (lockdown != nullptr) {
        // An address that cannot be read leaves it out of the identifier.
        (void)IMDReadLockdownString(*lockdown, nullptr, kIMDDeviceInfoBluetoothAddress, address);
    }
    return IMDDeviceIDCreateFromUDIDAndBluetoothAddress(std::move(*udid), std::move(address));
}

} // namespace WexIMD
