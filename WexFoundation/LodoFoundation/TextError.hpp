#pragma once

// A plain text thrown as an error: its description is the text itself.
//
//   throw LodoFoundation::TextError("Archive is empty");

#include "WexFoundation/Base.hpp"
#include "WexBase/Error.hpp"

#include <string>

namespace LodoFoundation {

class TextError : public WexFoundation::Error {
public:
    explicit TextError(std::string text) : Error(std::move(text)) {}
};

} // namespace LodoFoundation
