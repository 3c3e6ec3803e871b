#include "WexFoundation/Device/WCProximityPairingParser.hpp"

#include <algorithm>
#include <optional>

namespace WexFoundation {

namespace {

struct Header {
    std::uint8_t type;
    std::size_t length;
};

// Company identifier 0x004C (little-endian), then a type byte and a non-zero
// length that fits in the bytes after the 4-byte header.
std::optional<Header> checkHeader(WCProximityPairingParser::Bytes data) {
    if (data.size() < 4) return std::nullopt;
    if (data[0] != 0x4C || data[1] != 0x00) return std::nullopt;
    const std::size_t length = data[3];
    if (length == 0 || length > data.size() - 4) return std::nullopt;
    return Header{data[2], length};
}

} // namespace

bool WCProximityPairingParser::parseMFGData(Bytes data, ppairmfg* result, std::size_t* payloadLength) const {
    if (result == nullptr) return false;
    const auto header = checkHeader(data);
    if (!header || header->type != kTypeProximityPairing) return false;
    ppairmfg record;
    const auto copied = std::min(header->length, ppairmfg::size);
    std::copy_n(data.begin() + 4, copied, record.bytes.begin());
    *result = record;
    if (payloadLength != nullptr) *payloadLength = header->length;
    return true;
}

bool WCProximityPairingParser::parseChargingCaseData(Bytes data, casemfg* result) const {
    if (result == nullptr) return false;
    const auto header = checkHeader(data);
    if (!header) return false;
    std::size_t start = 0;
    std::size_t length = 0;
    if (header->type == kTypeFindMy) {
        const std::size_t inner = header->length + 4;
        if (data.size() < inner + 2) return false;
        if (data[inner] != kTypeProximityPairing) return false;
        length = data[inner + 1];
        if (length == 0 || length > data.size() - (inner + 2)) return false;
        start = inner + 2;
    } else if (header->type == kTypeProximityPairing) {
        start = 4;
        length = header->length;
    } else {
        return false;
    }
    if (length < casemfg::size) return false;
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(start), casemfg::size, result->bytes.begin());
    return true;
}

bool WCProximityPairingParser::parseChargingCaseFindMyData(Bytes data, casemfg* result) const {
    const auto header = checkHeader(data);
    if (!header || header->type != kTypeFindMy) return false;
    return parseChargingCaseData(data, result);
}

} // namespace WexFoundation
