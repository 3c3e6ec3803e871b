#pragma once
// The text of a device's statistics window: its all-time usage and the
// latest battery health, asked of the statistics client (blocking bus
// calls: never on the main queue). A failed question gives
// "Statistics are not available."
#include <memory>
#include <string>

namespace WexStats {
class DeviceStatsClient;
}

namespace Wexlo {

std::string deviceStatsSummary(WexStats::DeviceStatsClient& client, const std::string& deviceID);

} // namespace Wexlo
