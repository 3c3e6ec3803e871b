// Feeds arbitrary bytes to the replay reader as one line: it either gives a
// line, which writes out and reads back, or refuses with ReplayFormatError.

#include "platform/bluetooth/le/ReplayFormat.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace le = platform::bluetooth::le;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const auto line = le::parseReplayLine(text);
        (void)le::parseReplayLine(le::formatReplayLine(line));
    } catch (const le::ReplayFormatError&) {
    }
    return 0;
}
