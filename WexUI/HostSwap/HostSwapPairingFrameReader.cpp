#include "WexUI/HostSwap/HostSwapPairingFrameReader.hpp"

namespace WexUI {

void HostSwapPairingFrameReader::append(const std::uint8_t* bytes, std::size_t count) {
    buffer_.insert(buffer_.end(), bytes, bytes + count);
}

std::optional<HostSwapPairingMessage> HostSwapPairingFrameReader::next() {
    if (spent_) throw HostSwapPairingWireError("The pairing connection sent a refused frame before.");
    if (buffer_.size() < 4) return std::nullopt;
    const std::size_t length = (std::size_t{buffer_[0]} << 24) | (std::size_t{buffer_[1]} << 16) |
                               (std::size_t{buffer_[2]} << 8) | std::size_t{buffer_[3]};
    spent_ = true; // until the frame proves sound
    if (length == 0 || length > HostSwapPairingMessage::kMaximumFrameBytes)
        throw HostSwapPairingWireError("Refused pairing frame: its length is out of range.");
    if (buffer_.size() < 4 + length) {
        spent_ = false;
        return std::nullopt;
    }
    const WexBase::Data payload(buffer_.begin() + 4, buffer_.begin() + 4 + static_cast<std::ptrdiff_t>(length));
    buffer_.erase(buffer_.begin(), buffer_.begin() + 4 + static_cast<std::ptrdiff_t>(length));
    auto message = HostSwapPairingMessage::decode(payload);
    if (message.msgID <= lastID_) throw HostSwapPairingWireError("Refused pairing frame: a replayed message id.");
    lastID_ = message.msgID;
    spent_ = false;
    return message;
}

} // namespace WexUI
