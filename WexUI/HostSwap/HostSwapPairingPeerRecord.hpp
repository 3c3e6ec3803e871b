#pragma once

// The peer record in a discovery announcement's TXT: "v" = "1", then the
// peer's keys in their text forms: "b" build number, "i" id, "n" name, "m"
// model, and for a colour code its integer under "c" (when it is one) and
// its text under "cs". Reading takes "cs" over "c", requires the rest, and
// passes the peer through checkedPeer() (HostSwapPairingMessage.hpp).

#include "WexCore/HostSwap/HostSwapPairingPeer.hpp"
#include "platform/mdns/ServiceRegistry.hpp"

#include <optional>

namespace WexUI {

platform::mdns::TxtRecord hostSwapPairingTxtRecord(const WexCore::HostSwapPairingPeer& peer);
// The Host Swap channel (HostSwapChannel.hpp) announces itself under the
// same type with "r" = "channel"; pairing ignores such announcements.
void markAsHostSwapChannelAnnouncement(platform::mdns::TxtRecord& txt);
bool isHostSwapChannelAnnouncement(const platform::mdns::TxtRecord& txt);
// None for another version, a missing or malformed key, or a peer that fails the checks.
std::optional<WexCore::HostSwapPairingPeer> hostSwapPairingPeerFromTxt(const platform::mdns::TxtRecord& txt);

} // namespace WexUI
