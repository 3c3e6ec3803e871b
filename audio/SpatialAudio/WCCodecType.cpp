/*
 * Finds a codec's built-in name by a linear search through a fixed table and answers the two
 * yes-or-no questions from short lists of their own. Every comparison packs the listed text into
 * an integer and compares it whole, so case and punctuation count.
 */
#include "audio/SpatialAudio/WCCodecType.hpp"

#include <array>
#include <initializer_list>
#include <string_view>

namespace WexAudio {

namespace {

// The code of four characters, most significant first.
platform::audio::FourCharCode code(const char* text) {
    platform::audio::FourCharCode value = 0;
    // The unsigned cast keeps a byte of 0x80 or more from sign-extending over the bytes already
    // shifted in. "alac" grows as 0x61, 0x616C, 0x616C61, 0x616C6163.
    for (int index = 0; index < 4; ++index) value = (value << 8) | static_cast<unsigned char>(text[index]);
    return value;
}

struct NamedCodecs {
    std::string_view name;
    std::initializer_list<const char*> codes;
};

const std::array<NamedCodecs, 9>& codecNames() {
    // An initializer_list only views its elements; their arrays live as long as this static table
    // because it is brace-initialized in place.
    static const std::array<NamedCodecs, 9> table{{
        {"AC3", {"ac-3", "pac3", "qac3", "zac3"}},
        {"Enhanced AC3", {"ec-3", "pec3", "qec3", "zec3"}},
        {"Dolby Atmos", {"ec+3", "pc+3", "qc+3", "zc+3"}},
        {"AAC", {"pach", "pacp", "qaac", "qach", "qacp", "zaac", "zach", "zacp"}},
        {"Dovez Lossless", {"alac", "zlac"}},
        {"Opus", {"opus"}},
        {"H.264", {"cavc", "eavc", "qavc", "zavc"}},
        {"HEVC", {"chvc", "ehvc", "phvc", "qhev", "qhvc", "zhvc"}},
        {"ISO", {"enca", "encv"}},
    }};
    return table;
}

bool isOneOf(platform::audio::FourCharCode value, std::initializer_list<const char*> codes) {
    for (const char* text : codes) {
        if (code(text) == value) return true;
    }
    return false;
}

} // namespace

std::optional<std::string> WCCodecType::displayName() const {
    for (const auto& [name, codes] : codecNames()) {
        if (isOneOf(rawValue, codes)) return std::string(name);
    }
    return std::nullopt;
}

bool WCCodecType::isDovezLossless() const { return isOneOf(rawValue, {"alac", "zlac"}); }

bool WCCodecType::isDolbyAtmos() const { return isOneOf(rawValue, {"ec+3", "pc+3", "zc+3", "qc+3"}); }

} // namespace WexAudio
