/*
 * Builds podcast details from two sources, a user-info dictionary and a keyed record, and passes
 * both through isURLText before an address is stored. The two sources treat a bad address
 * differently: make gives nothing, while decode throws. Encoding and hashing take the podcast
 * straight out of the variant, which has only that one kind.
 */
#include "now-playing/model/DetailedInfo.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

#include <cctype>
#include <string_view>

namespace WexNowPlaying {

namespace {

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A missing key, a value that is not text and a text that is no URL all end as nothing, so make
// cannot tell them apart.
std::optional<std::string> urlText(const WexBase::Value::Dictionary& userInfo, std::string_view key) {
    const auto* value = userInfo.find(key);
    if (!value || !value->stringValue() || !isURLText(*value->stringValue())) return std::nullopt;
    return *value->stringValue();
}

std::string decodeURL(const WexFoundation::Coding::KeyedDecoder& decoder, std::string_view key) {
    std::string text = decoder.decode<std::string>(key);
    if (!isURLText(text)) decoder.throwDataCorrupted(key, "Invalid URL string.");
    return text;
}

} // namespace

// Checks the characters only, not the structure, so "abc" passes without a scheme.
bool isURLText(std::string_view text) {
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=";
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: in "%4" i + 2 is 2, equal to the size, so it
            // is refused before text[i + 2] is read.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
            i += 2;
        } else if (!std::isalnum(static_cast<unsigned char>(c)) && allowed.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::optional<DetailedInfo> DetailedInfo::make(const WexBase::Value::Dictionary& userInfo) {
    auto audio = urlText(userInfo, "podEpStrURL");
    if (!audio) return std::nullopt;
    auto feed = urlText(userInfo, "podURL");
    if (!feed) return std::nullopt;
    return DetailedInfo{Podcast{std::move(*audio), std::move(*feed)}};
}

// Coded by hand: a one-key case record.
void DetailedInfo::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    const auto& podcast = std::get<Podcast>(value);
    auto values = encoder.nestedRecord("podcast");
    values.encode("audioURL", podcast.audioURL);
    values.encode("feedURL", podcast.feedURL);
}

DetailedInfo DetailedInfo::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    WexFoundation::Coding::PathNode node;
    const auto found = decoder.decodeCase({"podcast"}, WexFoundation::Coding::OneKeyRule::caseKeysOnly, node);
    // Read first, so when both addresses are bad the error names audioURL.
    auto audio = decodeURL(found.values, "audioURL");
    return DetailedInfo{Podcast{std::move(audio), decodeURL(found.values, "feedURL")}};
}

} // namespace WexNowPlaying

std::size_t std::hash<WexNowPlaying::DetailedInfo>::operator()(const WexNowPlaying::DetailedInfo& details) const noexcept {
    const auto& podcast = std::get<WexNowPlaying::DetailedInfo::Podcast>(details.value);
    WexFoundation::Hasher hasher;
    hasher.combine(details.value.index(), podcast.audioURL, podcast.feedURL);
    return hasher.finalize();
}
