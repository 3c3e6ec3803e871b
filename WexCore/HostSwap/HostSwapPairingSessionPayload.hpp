#pragma once

// A sending computer stamped with a fresh identifier and the moment it was
// made (seconds since 2001-01-01 UTC).
//
// Keyed form: "i" the UUID text, "s" sender, "t" timestamp, all required.

#include "WexCore/HostSwap/HostSwapPairingPeer.hpp"
#include "WexBase/UUID.hpp"

namespace WexCore {

struct HostSwapPairingSessionPayload {
    WexBase::UUID id;
    HostSwapPairingPeer sender;
    double timestamp = 0;

    // A new random id and the current time.
    explicit HostSwapPairingSessionPayload(HostSwapPairingPeer sender);
    HostSwapPairingSessionPayload(WexBase::UUID id, HostSwapPairingPeer sender, double timestamp)
        : id(id), sender(std::move(sender)), timestamp(timestamp) {}

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static HostSwapPairingSessionPayload decode(WexFoundation::Coding::KeyedDecoder& decoder);
};

} // namespace WexCore
