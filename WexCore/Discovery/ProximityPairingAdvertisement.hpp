#pragma once

// One accepted proximity-pairing advertisement, decoded once where the
// central manager accepts it and carried as it is to the scanner: the
// payload record, how much of the payload the headset sent, and the
// manufacturer data as received (company identifier first, kept for a later
// decryption). Nothing after the central manager reads the bytes again.
//
//   if (auto advertisement = ProximityPairingAdvertisement::decode(bytes)) {
//       if (advertisement->has(ProximityPayloadLayout::budLevels)) ...
//   }

#include "WexFoundation/Device/casemfg.hpp"
#include "WexFoundation/Device/ppairmfg.hpp"

#include "WexBase/Data.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace WexCore {

// How far a payload reaches into the battery fields: the primary bud's level
// is its 11th byte, the secondary bud's the 12th, the case's the 13th.
enum class ProximityPayloadLayout : std::uint8_t {
    noLevels,      // 10 bytes or fewer
    primaryLevel,  // 11 bytes
    budLevels,     // 12 bytes
    allLevels,     // 13 bytes or more
};

// The layout of a payload of `length` bytes.
ProximityPayloadLayout proximityPayloadLayout(std::size_t length);

struct ProximityPairingAdvertisement {
    WexFoundation::ppairmfg record{};
    ProximityPayloadLayout layout = ProximityPayloadLayout::noLevels;
    WexBase::Data bytes{};

    // The advertisement of a proximity-pairing payload (company 0x004C, a
    // first element of type 0x07 within the bytes); none otherwise.
    static std::optional<ProximityPairingAdvertisement> decode(WexBase::Data bytes);

    // The payload reaches at least as far as `layout`.
    bool has(ProximityPayloadLayout least) const { return layout >= least; }
    // The payload's first seven bytes read as a charging-case record, when
    // the payload has them (a case advertising on its own sends its state so).
    std::optional<WexFoundation::casemfg> chargingCaseRecord() const;

    friend bool operator==(const ProximityPairingAdvertisement&, const ProximityPairingAdvertisement&) = default;
};

} // namespace WexCore
