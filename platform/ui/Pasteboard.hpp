#pragma once

// The general pasteboard's plain text (the system clipboard). Needs the
// application object; without one there is no text and writes do nothing.

#include <optional>
#include <string>

namespace platform::ui {

struct Pasteboard {
    // The plain text on the pasteboard, or absent.
    static std::optional<std::string> string();
    // Clears the pasteboard, then puts the text when there is one: an absent
    // value only clears.
    static void setString(const std::optional<std::string>& text);
};

} // namespace platform::ui
