#pragma once

// The product's process names whose crash reports and log entries the
// diagnosis steps collect: every deliverable's executable, plus two names
// kept from earlier releases that no current executable bears
// ("MobileDevicesService", "BluetoothHIDService").

#include <string>
#include <string_view>
#include <vector>

namespace TellkitCore {

const std::vector<std::string>& diagnosisProcessNames();

// Whether `name` contains one of the process names, case ignored.
bool mentionsDiagnosisProcess(std::string_view name);

} // namespace TellkitCore
