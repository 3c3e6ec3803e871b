#pragma once

// The one error of the intents layer: keyed forms that do not decode and
// requests the handler registry cannot answer.

#include "WexBase/Error.hpp"

#include <string>

namespace platform::intents {

class IntentsError : public WexBase::Error {
public:
    enum class Code {
        // Keyed form: a class that is not registered, or not the one expected.
        unknownClass,
        // Keyed form: a value of another type than the property's table gives.
        wrongType,
        // Keyed form: a required value (the class, the display string) is missing.
        missingValue,
        // No handler is registered for the intent's class.
        noHandler,
        // The intent's handling has no such parameter.
        unknownParameter,
    };

    IntentsError(Code code, std::string description) : WexBase::Error(std::move(description)), code_(code) {}

    Code code() const { return code_; }

private:
    Code code_;
};

} // namespace platform::intents
