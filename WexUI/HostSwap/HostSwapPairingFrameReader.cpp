/*
 * Turns a stream of received bytes into length-prefixed frames and messages, and builds such
 * frames for sending. append() only collects bytes; nextFrame() cuts one whole payload off the
 * front, and next() also decodes it and checks its id. Both reading paths share one buffer and one
 * spent flag, so a refusal on either stops both.
 */
#include "WexUI/HostSwap/HostSwapPairingFrameReader.hpp"

namespace WexUI {

void HostSwapPairingFrameReader::append(const std::uint8_t* bytes, std::size_t count) {
    buffer_.insert(buffer_.end(), bytes, bytes + count);
}

std::optional<WexBase::Data> HostSwapPairingFrameReader::nextFrame() {
    if (spent_) throw HostSwapPairingWireError("The pairing connection sent a refused frame before.");
    if (buffer_.size() < 4) return std::nullopt;
    // Each byte is widened first, because shifting a promoted int by 24 would overflow for a byte
    // of 128 or more. The bytes 0, 0, 1, 2 give 256 + 2 = 258.
    const std::size_t length = (std::size_t{buffer_[0]} << 24) | (std::size_t{buffer_[1]} << 16) |
                               (std::size_t{buffer_[2]} << 8) | std::size_t{buffer_[3]};
    if (length == 0 || length > HostSwapPairingMessage::kMaximumFrameBytes) {
        spent_ = true;
        throw HostSwapPairingWireError("Refused pairing frame: its length is out of range.");
    }
    if (buffer_.size() < 4 + length) return std::nullopt;
    WexBase::Data payload(buffer_.begin() + 4, buffer_.begin() + 4 + static_cast<std::ptrdiff_t>(length));
    // Bytes after this frame stay at the front for the next call.
    buffer_.erase(buffer_.begin(), buffer_.begin() + 4 + static_cast<std::ptrdiff_t>(length));
    return payload;
}

std::optional<HostSwapPairingMessage> HostSwapPairingFrameReader::next() {
    auto payload = nextFrame();
    if (!payload) return std::nullopt;
    spent_ = true; // until the frame proves sound
    auto message = decodeInOrder(*payload, lastID_);
    spent_ = false;
    return message;
}

HostSwapPairingMessage HostSwapPairingFrameReader::decodeInOrder(const WexBase::Data& payload, std::int64_t& lastID) {
    auto message = HostSwapPairingMessage::decode(payload);
    // Starting from 0, the first id must be at least 1.
    if (message.msgID <= lastID) throw HostSwapPairingWireError("Refused pairing frame: a replayed message id.");
    lastID = message.msgID;
    return message;
}

WexBase::Data HostSwapPairingFrameReader::frame(const WexBase::Data& payload) {
    if (payload.empty() || payload.size() > HostSwapPairingMessage::kMaximumFrameBytes)
        throw HostSwapPairingWireError("A message is too large to send.");
    const auto size = static_cast<std::uint32_t>(payload.size());
    WexBase::Data frame;
    frame.reserve(4 + payload.size());
    // High byte first: 258 goes out as 0, 0, 1, 2.
    for (const int shift : {24, 16, 8, 0}) frame.push_back(static_cast<std::uint8_t>(size >> shift));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

} // namespace WexUI
