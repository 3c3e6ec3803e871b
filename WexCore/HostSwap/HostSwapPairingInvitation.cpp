/*
 * Turns one pairing invitation into its keyed form and back, and hashes it. Both texts read from
 * the other side go through the length-limited reader, and the sender's own decode does the same
 * for its texts.
 */
#include "WexCore/HostSwap/HostSwapPairingInvitation.hpp"

#include "WexCore/HostSwap/HostSwapPeerLimits.hpp"
#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexCore {

void HostSwapPairingInvitation::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("i", id);
    encoder.encode("s", sender);
    encoder.encode("k", sharedKey);
    encoder.encode("a", action);
}

HostSwapPairingInvitation HostSwapPairingInvitation::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    HostSwapPairingInvitation invitation;
    invitation.id = decodePeerText(decoder, "i");
    invitation.sender = decoder.decode<HostSwapPairingPeer>("s");
    invitation.sharedKey = decodePeerText(decoder, "k");
    invitation.action = decoder.decode<Action>("a");
    return invitation;
}

} // namespace WexCore

std::size_t std::hash<WexCore::HostSwapPairingInvitation>::operator()(const WexCore::HostSwapPairingInvitation& invitation) const noexcept {
    WexFoundation::Hasher hasher;
    // These four fields are the ones the defaulted == compares, so equal invitations hash alike; a
    // field that joins the hash but not the comparison would break that.
    hasher.combine(invitation.id, std::hash<WexCore::HostSwapPairingPeer>{}(invitation.sender), invitation.sharedKey, invitation.action);
    return hasher.finalize();
}
