#pragma once

#include <string>

namespace WexFoundation {

// The short form of a mobile device's identifier in log lines: its last 16
// characters, or all of it when it is shorter.
std::string shortMobileDeviceUDID(const std::string& udid);

} // namespace WexFoundation
