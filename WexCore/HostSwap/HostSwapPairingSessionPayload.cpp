/*
 * Stamps a sender with an id and the present time, and codes the three fields under a key each.
 * Decoding returns the timestamp as it was sent.
 */
#include "WexCore/HostSwap/HostSwapPairingSessionPayload.hpp"

#include "WexBase/Date.hpp"
#include "WexFoundation/Coding/KeyedCoding.hpp"

namespace WexCore {

HostSwapPairingSessionPayload::HostSwapPairingSessionPayload(HostSwapPairingPeer sender)
    : id(), sender(std::move(sender)), timestamp(WexBase::Date::now().secondsSinceReferenceDate) {}

void HostSwapPairingSessionPayload::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("i", id);
    encoder.encode("s", sender);
    encoder.encode("t", timestamp);
}

HostSwapPairingSessionPayload HostSwapPairingSessionPayload::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    auto id = decoder.decode<WexBase::UUID>("i");
    auto sender = decoder.decode<HostSwapPairingPeer>("s");
    // Uses the three-argument constructor, which keeps the received id and time; the other one
    // would stamp new ones.
    return {id, std::move(sender), decoder.decode<double>("t")};
}

} // namespace WexCore
