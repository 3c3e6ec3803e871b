#include "WexCore/Discovery/ProximityPairingAdvertisement.hpp"

#include "WexFoundation/Device/WCProximityPairingParser.hpp"

#include <algorithm>

namespace WexCore {

ProximityPayloadLayout proximityPayloadLayout(std::size_t length) {
    if (length >= 13) return ProximityPayloadLayout::allLevels;
    if (length == 12) return ProximityPayloadLayout::budLevels;
    if (length == 11) return ProximityPayloadLayout::primaryLevel;
    return ProximityPayloadLayout::noLevels;
}

std::optional<ProximityPairingAdvertisement> ProximityPairingAdvertisement::decode(WexBase::Data bytes) {
    ProximityPairingAdvertisement advertisement;
    std::size_t length = 0;
    if (!WexFoundation::WCProximityPairingParser().parseMFGData(bytes, &advertisement.record, &length)) return std::nullopt;
    advertisement.layout = proximityPayloadLayout(length);
    advertisement.bytes = std::move(bytes);
    return advertisement;
}

std::optional<WexFoundation::casemfg> ProximityPairingAdvertisement::chargingCaseRecord() const {
    // The length byte (index 3), which decode() checked against the bytes.
    if (bytes.size() < 4 || bytes[3] < WexFoundation::casemfg::size) return std::nullopt;
    WexFoundation::casemfg caseRecord;
    std::copy_n(record.bytes.begin(), WexFoundation::casemfg::size, caseRecord.bytes.begin());
    return caseRecord;
}

} // namespace WexCore
