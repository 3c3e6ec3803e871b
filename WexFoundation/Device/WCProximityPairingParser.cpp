#include "WexFoundation/Device/WCProximityPairingParser.hpp"

#include <algorithm>

namespace WexFoundation {

void WCProximityPairingParser::copyShortPayload(Bytes payload, ppairmfg& record) {
    const auto end = std::copy(payload.begin(), payload.end(), record.bytes.begin());
    std::fill(end, record.bytes.end(), std::uint8_t{0});
}

bool WCProximityPairingParser::parseChargingCaseData(Bytes data, casemfg* result) const {
    if (result == nullptr) return false;
    const std::size_t first = firstElementLength(data);
    if (first == 0) return false;
    std::size_t start = 0;
    std::size_t length = 0;
    if (data[2] == kTypeFindMy) {
        const std::size_t inner = first + 4;
        if (data.size() < inner + 2) return false;
        if (data[inner] != kTypeProximityPairing) return false;
        length = data[inner + 1];
        if (length == 0 || length > data.size() - (inner + 2)) return false;
        start = inner + 2;
    } else if (data[2] == kTypeProximityPairing) {
        start = 4;
        length = first;
    } else {
        return false;
    }
    if (length < casemfg::size) return false;
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(start), casemfg::size, result->bytes.begin());
    return true;
}

bool WCProximityPairingParser::parseChargingCaseFindMyData(Bytes data, casemfg* result) const {
    if (firstElementLength(data) == 0 || data[2] != kTypeFindMy) return false;
    return parseChargingCaseData(data, result);
}

} // namespace WexFoundation
