#pragma once

// The framework's disk logger and the short error text of its log lines.
// Lines name devices by their short UDID (last 16 characters), never by a
// full UDID, serial number or name.

#include "WexFoundation/Logging/DiskLog.hpp"

#include <exception>
#include <string>

namespace WexIMDClient {

// Subsystem: the vendor prefix + ".WexIMD" (the error domain); category
// "MobileDevice"; 10 MB cap; no milliseconds. Each class logs through a copy
// prefixed with its type name.
const WexFoundation::DiskLog& mobileDeviceLog();

// Seconds in the shortest text that reads back as the same number, with at
// least one digit after the point: 30 gives "30.0", 1152.5 "1152.5".
std::string formattedSeconds(double seconds);

// Keychain errors by their case ("Keychain item not found", "Keychain
// OSStatus=-25300" ...); any other error as "<domain> (<code>)".
std::string logDescription(const std::exception& error);

} // namespace WexIMDClient
