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
#include <span>

namespace WexFoundation {

class WCProximityPairingParser {
public:
    using Bytes = std::span<const std::uint8_t>;

    virtual ~WCProximityPairingParser() = default;

    // True for a valid header whose first element is of type 0x07. The first
    // min(L, 16) payload bytes are copied into a zeroed record; a shorter
    // payload leaves the remaining fields zero. payloadLength, when given,
    // receives the element's real length L, so callers can tell a short
    // payload (L < ppairmfg::size) from one whose trailing fields are zero.
    bool parseMFGData(Bytes data, ppairmfg* result, std::size_t* payloadLength = nullptr) const;

    // True for a 0x07 element, or a 0x12 element followed by a 0x07 element,
    // whose payload holds 7 bytes or more; copies its first 7 bytes.
    virtual bool parseChargingCaseData(Bytes data, casemfg* result) const;

    // True when the first element is of type 0x12 and parseChargingCaseData
    // (through this object's own dispatch) accepts the same buffer.
    bool parseChargingCaseFindMyData(Bytes data, casemfg* result) const;

    static constexpr std::uint8_t kTypeProximityPairing = 0x07;
    static constexpr std::uint8_t kTypeFindMy = 0x12;
};

} // namespace WexFoundation
