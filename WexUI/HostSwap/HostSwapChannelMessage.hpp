#pragma once

// One message between two paired computers on the Host Swap channel. On the
// wire each travels as a frame of the pairing transport (a u32 big-endian
// length, 1 ... 64 KiB, HostSwapPairingFrameReader.hpp) whose payload is
//
//   iv (16 bytes) ‖ sealed
//
// where sealed is the sender's HostSwapEncryptionProvider::cipher() of the
// message's binary property list under the iv:
//
//   "v" 1, "type" ("hello", "ping", "payload"), "id" (a fresh UUID),
//   "ts" (the sender's clock, seconds since 2001), "from" (the sender's host
//   id), "to" (the receiver's host id), and for a payload "payload" (a
//   HostSwapTransportPayload), for a transfer "transfer" (a
//   HostSwapTransferMessage).
//
// GUARANTEES
// - open() answers a message only when a paired computer's key opened it,
//   that computer is the one named in "from", "to" is this computer and the
//   message decodes; anything else throws HostSwapChannelRefused.
// - The replay check (id and timestamp) is the receiver's, not open()'s.

#include "WexUI/HostSwap/HostSwapTransferMessage.hpp"
#include "WexCore/HostSwap/HostSwapTransportPayload.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Error.hpp"

#include <optional>
#include <string>

namespace WexCore {
class HostSwapEncryptionProvider;
}

namespace WexUI {

class HostSwapChannelRefused : public WexBase::Error {
public:
    using WexBase::Error::Error;
};

struct HostSwapChannelMessage {
    enum class Type { hello, ping, payload, transfer };
    static constexpr std::int64_t kVersion = 1;

    Type type = Type::ping;
    std::string id{};
    double timestamp = 0;
    std::string from{};
    std::string to{};
    std::optional<WexCore::HostSwapTransportPayload> payload{};
    std::optional<HostSwapTransferMessage> transfer{};

    // A new message of this computer to another, with a fresh id and the time.
    static HostSwapChannelMessage make(Type type, std::string from, std::string to, double timestamp);

    // The frame to send, sealed under this computer's key. Throws
    // HostSwapEncryptionError while there is no key, HostSwapChannelRefused
    // when the message is too large for a frame.
    WexBase::Data sealedFrame(WexCore::HostSwapEncryptionProvider& keys) const;
    // The message in a frame's payload, for this computer (localHostID).
    // Throws HostSwapChannelRefused.
    static HostSwapChannelMessage open(const WexBase::Data& framePayload, WexCore::HostSwapEncryptionProvider& keys,
                                       const std::string& localHostID);
};

const char* typeName(HostSwapChannelMessage::Type type);

} // namespace WexUI
