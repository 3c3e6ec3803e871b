#pragma once

// One message of the pairing transport between two computers. On the wire
// each travels as a frame: a u32 big-endian length (1 ... 64 KiB) followed
// by a binary property list of the message's keyed form:
//
//   "v" 1, "type", "msgID" (≥ 1, rising on each connection), then by type:
//   invite    "inv", "peer" (the sender), "commit" (32 bytes)
//   response  "inv", "peer" (the sender), "pub" (32 bytes), "nonce" (16 bytes)
//   reveal    "inv", "pub", "nonce"
//   accepted  "inv"                                  the invitee's user accepted
//   rejected  "inv", "reason" ("rejected" or "superseded")
//   record    "inv", "sealed" (≤ 4 KiB)              a sealed invitation record
//   ack       "ack" (the msgID acknowledged)
//
// GUARANTEES
// - decode() refuses any other version, type, missing or mistyped field,
//   wrong sizes and peers that fail checkedPeer(); it throws
//   HostSwapPairingWireError and never returns a partial message.
// - A peer's name is cleaned (control and bidi characters out, ≤ 248
//   bytes); its id is 1 ... 64 plain characters, its model ≤ 64 of
//   [A-Za-z0-9,._-].
// - An invitation whose sender's name is over the peer-text bound (1 KiB)
//   decodes without its peer and with peerNameTooLong set: the invitation
//   is refused by the protocol's refusal, the connection is not broken.

#include "WexCore/HostSwap/HostSwapPairingPeer.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Error.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace WexUI {

class HostSwapPairingWireError : public WexBase::Error {
public:
    using WexBase::Error::Error;
};

struct HostSwapPairingMessage {
    enum class Type { invite, response, reveal, accepted, rejected, record, ack };

    static constexpr std::int64_t kVersion = 1;
    static constexpr std::size_t kMaximumFrameBytes = 64 * 1024;
    static constexpr std::size_t kMaximumSealedBytes = 4 * 1024;

    Type type = Type::ack;
    std::int64_t msgID = 0;
    std::string invitationID{};
    std::optional<WexCore::HostSwapPairingPeer> peer{};
    WexBase::Data commitment{};
    WexBase::Data publicKey{};
    WexBase::Data nonce{};
    WexBase::Data sealed{};
    bool superseded = false; // rejected: the invitation crossed one of the other side's
    bool peerNameTooLong = false; // invite: the sender's name is over the bound (no peer then)
    std::int64_t acknowledgedID = 0;

    // The frame: length prefix and property list.
    WexBase::Data frame() const;
    // The message in a frame's payload (without the length). Throws HostSwapPairingWireError.
    static HostSwapPairingMessage decode(const WexBase::Data& payload);
    friend bool operator==(const HostSwapPairingMessage&, const HostSwapPairingMessage&) = default;
};

const char* typeName(HostSwapPairingMessage::Type type);

// The peer made safe to use, or HostSwapPairingWireError.
WexCore::HostSwapPairingPeer checkedPeer(WexCore::HostSwapPairingPeer peer);
// A name without control or bidirectional-formatting characters, ≤ 248 bytes.
std::string cleanedPeerName(const std::string& name);

} // namespace WexUI
