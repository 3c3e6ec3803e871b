#pragma once

// Cuts a byte stream into the transport's frames (HostSwapPairingMessage.hpp)
// and decodes each. Bytes arrive in pieces of any size; a frame is complete
// once its length and that many bytes are in. The Host Swap channel between
// paired computers uses the same frames (nextFrame(), frame()).
//
// GUARANTEES
// - A length of 0 or over 64 KiB throws HostSwapPairingWireError as soon as
//   its four bytes are in, before any of its payload is held.
// - A message id that does not rise above the last one read throws (a
//   replayed or reordered message).
// - After a throw the reader is spent: the connection must close.

#include "WexUI/HostSwap/HostSwapPairingMessage.hpp"

#include <optional>

namespace WexUI {

class HostSwapPairingFrameReader {
public:
    void append(const std::uint8_t* bytes, std::size_t count);
    // The next complete message, or none while its bytes are still to come.
    std::optional<HostSwapPairingMessage> next();
    // The next complete frame's payload, undecoded, or none while its bytes
    // are still to come.
    std::optional<WexBase::Data> nextFrame();
    // Decodes a frame's payload whose message id must rise above lastID,
    // which it then becomes. Throws HostSwapPairingWireError.
    static HostSwapPairingMessage decodeInOrder(const WexBase::Data& payload, std::int64_t& lastID);
    // Whether part of a frame is waiting for the rest (a truncated frame at end of stream).
    bool hasPartialFrame() const { return !buffer_.empty(); }

    // The frame of a payload: its u32 big-endian length, then the payload.
    // Throws HostSwapPairingWireError for an empty payload or one over 64 KiB.
    static WexBase::Data frame(const WexBase::Data& payload);

private:
    WexBase::Data buffer_;
    std::int64_t lastID_ = 0;
    bool spent_ = false;
};

} // namespace WexUI
