#pragma once

// The framework's disk logger of category "Bluetooth", base of the LE
// central's and the Bluetooth state manager's loggers.

#include "WexFoundation/Logging/DiskLog.hpp"

namespace WexCore {

const WexFoundation::DiskLog& bluetoothLog();

} // namespace WexCore
