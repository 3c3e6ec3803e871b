#pragma once

// An absolute URL as the feedback records carry it: its text, which must
// start with a scheme ("https:", "file:" ...). Coded as that text; a text
// without a scheme fails decoding as data corrupted.

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace TellkitCore {

struct URL {
    std::string absoluteString;

    static bool isAbsolute(std::string_view text);

    // "file://" and the absolute path, every byte but the unreserved ones and
    // "/" percent-encoded (names with "&=+#%", spaces or Unicode survive).
    static URL fileURL(std::string_view absolutePath);
    // The path of a "file:" URL whose host is empty or "localhost", escapes
    // decoded; none for any other URL or a malformed escape.
    std::optional<std::string> filePath() const;

    void encode(WexFoundation::Coding::Encoder& encoder) const;
    static URL decode(WexFoundation::Coding::Decoder& decoder);

    friend bool operator==(const URL&, const URL&) = default;
};

} // namespace TellkitCore

template <>
struct std::hash<TellkitCore::URL> {
    std::size_t operator()(const TellkitCore::URL& url) const noexcept {
        return std::hash<std::string>{}(url.absoluteString);
    }
};
