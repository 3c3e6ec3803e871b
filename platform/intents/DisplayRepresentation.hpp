#pragma once

// How the intents layer shows an entity or a case: a title, an optional
// subtitle and an optional image (a named symbol, or picture bytes that may
// be drawn as a template in the current tint).

#include "WexBase/Data.hpp"

#include <optional>
#include <string>

namespace platform::intents {

struct DisplayImage {
    // A symbol of the icon theme, by name.
    std::optional<std::string> systemName;
    // PNG bytes, when there is no symbol.
    std::optional<WexBase::Data> data;
    // Drawn in the current tint rather than in its own colours.
    bool isTemplate = false;

    static DisplayImage symbol(std::string name) { return {std::move(name), std::nullopt, false}; }
    static DisplayImage picture(WexBase::Data bytes, bool isTemplate) { return {std::nullopt, std::move(bytes), isTemplate}; }

    friend bool operator==(const DisplayImage&, const DisplayImage&) = default;
};

struct DisplayRepresentation {
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<DisplayImage> image;

    friend bool operator==(const DisplayRepresentation&, const DisplayRepresentation&) = default;
};

} // namespace platform::intents
