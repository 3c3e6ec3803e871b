#include "platform/inputtap/CandidatePolicy.hpp"

#include "platform/inputtap/EvdevDecoder.hpp"

#include <algorithm>
#include <array>

namespace platform::inputtap {

namespace {

constexpr std::array<unsigned, 26> kLetterKeys{
    KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
    KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

bool CandidatePolicy::carriesMediaKey(std::span<const std::uint8_t> keyBits) {
    for (const unsigned key : {KEY_VOLUMEUP, KEY_VOLUMEDOWN, KEY_BRIGHTNESSUP, KEY_BRIGHTNESSDOWN, KEY_MUTE}) {
        if (EvdevDecoder::isKeySet(keyBits, key)) return true;
    }
    return false;
}

bool CandidatePolicy::carriesLetters(std::span<const std::uint8_t> keyBits) {
    return std::any_of(kLetterKeys.begin(), kLetterKeys.end(),
                       [&](unsigned key) { return EvdevDecoder::isKeySet(keyBits, key); });
}

bool CandidatePolicy::isCandidate(std::span<const std::uint8_t> keyBits, bool namedByUser) {
    return carriesMediaKey(keyBits) && (!carriesLetters(keyBits) || namedByUser);
}

std::vector<std::string> CandidatePolicy::namedNodes(std::string_view configText) {
    std::vector<std::string> names;
    while (!configText.empty()) {
        const auto end = configText.find('\n');
        const auto line = trimmed(configText.substr(0, end));
        configText = end == std::string_view::npos ? std::string_view{} : configText.substr(end + 1);
        if (line.empty() || line.front() == '#' || line.find('/') != std::string_view::npos || line == "." ||
            line == "..") {
            continue;
        }
        names.emplace_back(line);
    }
    return names;
}

bool CandidatePolicy::isNamed(const std::vector<std::string>& byIdNames, const std::vector<std::string>& listed) {
    return std::any_of(byIdNames.begin(), byIdNames.end(), [&](const std::string& name) {
        return std::find(listed.begin(), listed.end(), name) != listed.end();
    });
}

} // namespace platform::inputtap
