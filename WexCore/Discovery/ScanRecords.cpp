#include "WexCore/Discovery/ScanRecords.hpp"

#include "WexClassic/Records/LogPrivacy.hpp"

#include <fmt/format.h>

#include <limits>

namespace WexCore {

using WexFoundation::Device;
using WexFoundation::Distance;

BLEDeviceRSSIData BLEDeviceRSSIData::initial() {
    return make(0, -std::numeric_limits<std::int64_t>::max(), 0, 0);
}

void BLEDeviceRSSIData::addReading(std::int64_t reading) {
    if (reading < floor) floor = reading;
    if (reading > ceiling) ceiling = reading;
    sum += reading;
    nSamples += 1;
    smoothed = sum / nSamples;
    if (nSamples > 32) {
        nSamples = 1;
        smoothed = reading;
        sum = reading;
    }
    current = reading;
}

Distance distance(const BLEDeviceRSSIData& rssi, bool useCeiling) {
    const std::int64_t value = useCeiling ? rssi.ceiling : rssi.smoothed;
    if (value >= -100 && value <= -70) return Distance::far;
    if (value >= -69 && value <= -50) return Distance::immediate;
    if (value >= -49 && value <= 0) return Distance::near;
    return Distance::unknown;
}

Device updatingRSSI(const Device& device, const BLEDeviceRSSIData& rssi, Distance band) {
    Device copy = device;
    copy.smoothedRSSI = rssi.smoothed;
    copy.rssiFloor = rssi.floor;
    copy.rssiCeiling = rssi.ceiling;
    copy.distance = band;
    return copy;
}

std::string DevicePairingInfo::description() const {
    return fmt::format("DevicePairingInfo(name: {}, address: {}, isPaired: {}, isVerified: {})",
                       name ? "<redacted>" : "<nil>", WexClassic::privateAddress(address.dataRepresentation()), isPaired,
                       isVerified);
}

std::string DeviceChanges::description() const {
    if (rawValue == 3) return "(RSSI, Data)";
    if ((rawValue & 2) != 0) return "(RSSI)";
    if ((rawValue & 1) != 0) return "(Data)";
    return "(<Empty>)";
}

std::string briefDescription(const Device& device) {
    // Device names stay out of logs, as peripheral names do.
    return fmt::format("{} ({} - \"<redacted>\")", device.id, device.model);
}

} // namespace WexCore
