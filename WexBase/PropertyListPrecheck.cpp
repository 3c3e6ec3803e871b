#include "WexBase/PropertyListPrecheck.hpp"

#include <string_view>

namespace WexBase::detail {

namespace {

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

} // namespace

std::optional<std::string> xmlPropertyListHazard(const Data& bytes, std::size_t maximumDepth) {
    // Counts open <array> and <dict> elements. Markup inside comments or
    // CDATA may be miscounted, which can only refuse such (rare) input.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t depth = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const bool closing = startsWith(text, at + 1, "/");
        const std::size_t name = at + (closing ? 2 : 1);
        std::size_t length = 0;
        if (startsWith(text, name, "array")) {
            length = 5;
        } else if (startsWith(text, name, "dict")) {
            length = 4;
        } else {
            continue;
        }
        const std::size_t after = name + length;
        if (after < text.size() && text[after] != '>' && text[after] != '/' && text[after] != ' ' &&
            text[after] != '\t' && text[after] != '\n' && text[after] != '\r') {
            continue; // another element whose name starts the same
        }
        const std::size_t close = text.find('>', after);
        const bool empty = close != std::string_view::npos && close > at && text[close - 1] == '/';
        if (closing) {
            if (depth > 0) --depth;
        } else if (!empty && ++depth > maximumDepth) {
            return "nesting deeper than " + std::to_string(maximumDepth) + " levels";
        }
    }
    return std::nullopt;
}

} // namespace WexBase::detail
