/*
 * Views the text's bytes as unsigned, without copying them, and returns what the foundation's
 * UTF-8 repair makes of them.
 */
#include "feedback-core/Diagnosis/WellFormedText.hpp"

#include "WexFoundation/LodoFoundation/UTF8.hpp"

#include <cstdint>
#include <span>

namespace TellkitCore {

std::string wellFormedUTF8(std::string_view text) {
    return LodoFoundation::repairingUTF8(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace TellkitCore
