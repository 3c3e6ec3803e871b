#include "feedback-core/URL.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"

namespace TellkitCore {

bool URL::isAbsolute(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos || colon + 1 == text.size()) return false;
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(text[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    for (const char c : text) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

void URL::encode(WexFoundation::Coding::Encoder& encoder) const { encoder.encodeString(absoluteString); }

URL URL::decode(WexFoundation::Coding::Decoder& decoder) {
    std::string text = decoder.decodeString();
    if (!isAbsolute(text)) decoder.throwDataCorrupted("Invalid URL string.");
    return URL{std::move(text)};
}

} // namespace TellkitCore
