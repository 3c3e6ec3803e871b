#pragma once

// Details that only some now-playing items have; the one kind is a podcast
// episode with the addresses of its audio and of its feed. Addresses are kept
// as their text; a text that is no URL (empty, or with characters a URL
// cannot hold unescaped) is refused.
//
// Keyed form: {"podcast": {"audioURL": "...", "feedURL": "..."}}. Reading
// fails with typeMismatch "Invalid number of keys found, expected one." unless
// exactly one key names a kind (others are ignored), and with keyNotFound
// when an address is missing.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexBase/Value.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace WexNowPlaying {

struct DetailedInfo {
    struct Podcast {
        std::string audioURL;
        std::string feedURL;
        friend bool operator==(const Podcast&, const Podcast&) = default;
    };

    std::variant<Podcast> value;

    // A podcast from "podEpStrURL" (audio) and "podURL" (feed) of the
    // user-info dictionary, both texts that form URLs; else nothing.
    static std::optional<DetailedInfo> make(const WexBase::Value::Dictionary& userInfo);

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static DetailedInfo decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const DetailedInfo&, const DetailedInfo&) = default;
};

// Whether the text forms a URL: not empty, only the characters of RFC 3986,
// each "%" followed by two hexadecimal digits.
bool isURLText(std::string_view text);

} // namespace WexNowPlaying

template <>
struct std::hash<WexNowPlaying::DetailedInfo> {
    std::size_t operator()(const WexNowPlaying::DetailedInfo& details) const noexcept;
};
