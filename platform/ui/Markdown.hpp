#pragma once

// Styled label text from Markdown.

#include <QString>

#include <string_view>

namespace platform::ui {

// The Markdown text (block and inline syntax) as rich text that labels and
// text views show. Text that is not well-formed Markdown shows as its plain
// characters. Build the source with WexFoundation::markdownFormat() when it
// holds outside text, so that the text cannot add links or styling.
QString markdown(std::string_view source);

} // namespace platform::ui
