#pragma once

// A plain text thrown as an error: its description is the text itself.

#include "WexFoundation/Core/Error.hpp"

#include <string>

namespace LodoFoundation {

class TextError : public WexFoundation::Error {
public:
    explicit TextError(std::string text) : Error(std::move(text)) {}
    std::string text() const { return errorDescription(); }
};

} // namespace LodoFoundation
