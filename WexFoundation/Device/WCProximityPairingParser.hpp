#pragma once

// Validates Dovez manufacturer data (company identifier 0x004C, then one
// element of type 0x07 proximity pairing or 0x12 Find My followed by a 0x07
// element) and fills the fixed-size payload records. Stateless, allocation-free
// and callable from any thread. Never reads outside the given bytes, whatever
// the lengths inside claim; on false the result record is left untouched.
//
//   WCProximityPairingParser parser;
//   ppairmfg record;
//   std::size_t length = 0;
//   if (parser.parseMFGData(bytes, &record, &length) && length >= ppairmfg::size) { ... }

#include "WexFoundation/Device/casemfg.hpp"
#include "WexFoundation/Device/ppairmfg.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace WexFoundation {

class WCProximityPairingParser {
public:
    using Bytes = std::span<const std::uint8_t>;

    virtual ~WCProximityPairingParser() = default;

    // True for a valid header whose first element is of type 0x07. The first
    // min(L, 16) payload bytes are copied into the record; a shorter payload
    // sets the remaining fields to zero. payloadLength, when given,
    // receives the element's real length L, so callers can tell a short
    // payload (L < ppairmfg::size) from one whose trailing fields are zero.
    [[nodiscard]] bool parseMFGData(Bytes data, ppairmfg* result, std::size_t* payloadLength = nullptr) const;

    // True for a 0x07 element, or a 0x12 element followed by a 0x07 element,
    // whose payload holds 7 bytes or more; copies its first 7 bytes.
    [[nodiscard]] virtual bool parseChargingCaseData(Bytes data, casemfg* result) const;

    // True when the first element is of type 0x12 and parseChargingCaseData
    // (through this object's own dispatch) accepts the same buffer.
    [[nodiscard]] bool parseChargingCaseFindMyData(Bytes data, casemfg* result) const;

    static constexpr std::uint8_t kTypeProximityPairing = 0x07;
    static constexpr std::uint8_t kTypeFindMy = 0x12;

private:
    // The length of the first element after company identifier 0x004C
    // (little-endian), type byte and length byte: non-zero and within the
    // bytes; 0 when the header is not valid.
    static std::size_t firstElementLength(Bytes data);
    // A payload shorter than the record, then zeros.
    static void copyShortPayload(Bytes payload, ppairmfg& record);
};

// Inline: scanners call it for every advertisement, and it decodes straight
// into the result (a whole record is one fixed-size copy).
inline std::size_t WCProximityPairingParser::firstElementLength(Bytes data) {
    if (data.size() < 4 || data[0] != 0x4C || data[1] != 0x00) return 0;
    const std::size_t length = data[3];
    return length <= data.size() - 4 ? length : 0;
}

inline bool WCProximityPairingParser::parseMFGData(Bytes data, ppairmfg* result, std::size_t* payloadLength) const {
    if (result == nullptr) return false;
    const std::size_t length = firstElementLength(data);
    if (length == 0 || data[2] != kTypeProximityPairing) return false;
    if (length >= ppairmfg::size) {
        std::memcpy(result->bytes.data(), data.data() + 4, ppairmfg::size);
    } else {
        copyShortPayload(data.subspan(4, length), *result);
    }
    if (payloadLength != nullptr) *payloadLength = length;
    return true;
}

} // namespace WexFoundation
