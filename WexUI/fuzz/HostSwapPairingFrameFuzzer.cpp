// Feeds arbitrary bytes, in pieces whose sizes the input's first byte picks,
// to the pairing transport's frame reader: each frame gives a message or
// HostSwapPairingWireError, never a crash. A message read must frame and
// read back to itself.

#include "WexUI/HostSwap/HostSwapPairingFrameReader.hpp"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = std::size_t{data[0]} + 1;
    WexUI::HostSwapPairingFrameReader reader;
    try {
        for (std::size_t offset = 1; offset < size; offset += piece) {
            reader.append(data + offset, std::min(piece, size - offset));
            while (const auto message = reader.next()) {
                const auto frame = message->frame();
                const WexBase::Data payload(frame.begin() + 4, frame.end());
                if (WexUI::HostSwapPairingMessage::decode(payload) != *message) std::abort();
            }
        }
    } catch (const WexUI::HostSwapPairingWireError&) {
    }
    return 0;
}
