/*
 * Fills a format string so that its text arguments show up literally in Markdown. Only string
 * arguments are escaped; the format's own markup keeps working, and other arguments pass through
 * unchanged.
 */
#include "WexFoundation/Text/MarkdownFormat.hpp"

#include <cctype>
#include <vector>

namespace WexFoundation {

std::string markdownEscaped(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        // A line break could start a new Markdown block, so it becomes a space; "\r\n" gives two.
        if (c == '\n' || c == '\r') {
            result += ' ';
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        // ispunct needs a non-negative value, hence the cast. Bytes from 0x80 up belong to
        // multibyte UTF-8 characters, which a backslash would split.
        if (byte < 0x80 && std::ispunct(byte)) result += '\\';
        result += c;
    }
    return result;
}

std::string markdownFormat(std::string_view format, std::span<const FormatArgument> arguments) {
    std::vector<FormatArgument> escaped;
    escaped.reserve(arguments.size());
    for (const auto& argument : arguments) {
        if (const auto* text = std::get_if<std::string>(&argument.value())) {
            escaped.emplace_back(markdownEscaped(*text));
        } else {
            escaped.push_back(argument);
        }
    }
    return FormatString::format(format, std::span<const FormatArgument>(escaped));
}

} // namespace WexFoundation
