#pragma once

// Markdown sources for labels that hold outside text (device names, host
// names): the text is made literal so that it cannot add links, images,
// styling or blocks. platform::ui::markdown() renders the result.
//
//   auto source = markdownFormat(loc_ConnectedTo, device.name);   // "**%@** is connected"
//   label->setText(platform::ui::markdown(source));

#include "WexFoundation/Localization/FormatString.hpp"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace WexFoundation {

// Every ASCII punctuation character behind a backslash, and line breaks as
// blanks, so that the text reads as plain characters in Markdown.
std::string markdownEscaped(std::string_view text);

// The format (Markdown, trusted) filled by FormatString::format with the
// arguments, each text argument escaped first. Numbers go in as they are.
std::string markdownFormat(std::string_view format, std::span<const FormatArgument> arguments);

template <class... Arguments>
std::string markdownFormat(std::string_view format, const Arguments&... arguments) {
    const std::array<FormatArgument, sizeof...(Arguments)> list{FormatArgument(arguments)...};
    return markdownFormat(format, std::span<const FormatArgument>(list));
}

} // namespace WexFoundation
