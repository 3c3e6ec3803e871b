/*
 * Builds a multi-line text from two queries to the statistics client, or one fixed sentence when
 * either throws.
 */
#include "Wexlo/Settings/Devices/DeviceStatsSummary.hpp"

#include "stats/Client/DeviceStatsClient.hpp"

#include <cmath>

namespace Wexlo {

namespace {

std::string duration(double seconds) {
    // Rounds to whole minutes before splitting: 5390 s is 89.8 min, so 90, giving "1 h 30 min".
    const auto minutes = static_cast<long long>(std::lround(seconds / 60));
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

} // namespace

std::string deviceStatsSummary(WexStats::DeviceStatsClient& client, const std::string& deviceID) {
    try {
        const auto summary = client.allTimeSummary(deviceID);
        const auto health = client.batteryHealth(deviceID);
        std::string text = "Listening: " + duration(summary.listeningTime) + "\nCalls: " + duration(summary.callTime) +
                           "\nConnected: " + duration(summary.connectedTime) +
                           "\nSessions: " + std::to_string(summary.sessionCount) +
                           "\nCharge cycles: " + std::to_string(summary.chargeCycleCount);
        // Searches from the back, so the last point with a ratio wins: 0.874 gives "87 %". If no
        // point has one, the line is left out.
        for (auto point = health.rbegin(); point != health.rend(); ++point) {
            if (const auto ratio = point->capacityRatio()) {
                text += "\nBattery health: " + std::to_string(std::lround(*ratio * 100)) + " %";
                break;
            }
        }
        return text;
    } catch (const std::exception&) {
        return "Statistics are not available.";
    }
}

} // namespace Wexlo
