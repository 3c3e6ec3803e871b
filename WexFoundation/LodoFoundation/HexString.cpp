#include "WexFoundation/LodoFoundation/HexString.hpp"

#include "WexBase/Hex.hpp"

#include "WexFoundation/LodoFoundation/TextError.hpp"

#include <cstdio>
#include <cstdlib>

using WexBase::hexDigitValue;

namespace LodoFoundation {

namespace {

std::string removingAll(std::string text, std::string_view what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
    return text;
}

} // namespace

Data dataFromHexString(std::string_view text) {
    // The markers go first, so that a lower-case "0x" is accepted like "0X"
    // instead of failing on its "x".
    const std::string unmarked = removingAll(removingAll(std::string(text), "0x"), "0X");
    for (const char c : unmarked) {
        if (c == '=' || (c >= 'g' && c <= 'z')) {
            throw TextError("Invalid hex string: the string contains invalid characters.");
        }
    }
    std::string digits;
    for (const char c : unmarked) {
        if (hexDigitValue(c) >= 0) digits += c;
    }
    if (digits.size() % 2 != 0) throw TextError("Invalid hex string: must have an even number of characters.");
    Data out;
    out.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(hexDigitValue(digits[i]) * 16 + hexDigitValue(digits[i + 1])));
    }
    return out;
}

std::string hexString(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) WexBase::appendHexByte(out, byte, WexBase::HexLetters::upper);
    return out;
}

inline namespace literals {
Data operator""_hex(const char* text, std::size_t length) {
    try {
        return dataFromHexString(std::string_view(text, length));
    } catch (const TextError& error) {
        std::fprintf(stderr, "invalid hexadecimal literal \"%.*s\": %s\n", static_cast<int>(length), text,
                     error.what());
        std::abort();
    }
}
} // namespace literals

} // namespace LodoFoundation
