#pragma once

// The device identity written into device replies: {"udid", "address"}.

#include "WexIMD/Source/Server/IMDDeviceAccess.hpp"

#include <optional>
#include <string>

namespace WexIMD {

// The identity of an open device; nullopt (with a diagnostic) when its UDID
// cannot be read. The address is the lockdown "BluetoothAddress", or "" when
// lockdown gives none or there is no lockdown client.
std::optional<IMDValue::Dictionary> IMDDeviceIDCreate(IMDDevice& device, IMDLockdownClient* lockdown);

// {"udid": udid, "address": address or ""}.
IMDValue::Dictionary IMDDeviceIDCreateFromUDIDAndBluetoothAddress(std::string udid,
                                                                   std::optional<std::string> address);

} // namespace WexIMD
