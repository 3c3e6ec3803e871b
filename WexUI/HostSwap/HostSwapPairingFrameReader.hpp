#pragma once

// Cuts a byte stream into the transport's frames (HostSwapPairingMessage.hpp)
// and decodes each. Bytes arrive in pieces of any size; a frame is complete
// once its length and that many bytes are in.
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
    // Whether part of a frame is waiting for the rest (a truncated frame at end of stream).
    bool hasPartialFrame() const { return !buffer_.empty(); }

private:
    WexBase::Data buffer_;
    std::int64_t lastID_ = 0;
    bool spent_ = false;
};

} // namespace WexUI
