#pragma once

// The JSON form of the value tree, written and read straight between the
// tree and the text (see ValueJSON.cpp).
//
// Stored forms, pinned for every file and message the system writes:
// - dictionaries keep their key order;
// - data is written as Base64 text (standard alphabet, padded);
// - dates are written as a number: seconds since 2001-01-01 00:00:00 UTC;
// - reals that are not finite cannot be written (ValueFormatError).
// JSON has no data or date type, so reading gives text and numbers in their
// place; the coding layer turns them back into data and dates by the field's
// type. Numbers without fraction or exponent read as integers when they fit
// (up to 2^64 - 1), all others as reals.
//
//   const std::string text = ValueJSON::write(value, JSONWriteOptions::foundationEncoder());
//   const Value back = ValueJSON::read(text); // throws ValueFormatError

#include "WexBase/Value.hpp"

#include <string>
#include <string_view>

namespace WexBase {

struct JSONWriteOptions {
    enum class Layout { compact, pretty };
    // "a/b" as "a/b" or as "a\/b".
    enum class Slashes { plain, escaped };
    // A real without fraction, such as 60, as 60.0 or as 60.
    enum class WholeReals { withFraction, asIntegers };

    Layout layout = Layout::compact;
    Slashes slashes = Slashes::plain;
    WholeReals wholeReals = WholeReals::withFraction;

    // The form of files that other readers compare byte for byte (the
    // battery-alert export): slashes escaped and whole reals without fraction.
    static JSONWriteOptions foundationEncoder(Layout layout = Layout::compact) {
        return {layout, Slashes::escaped, WholeReals::asIntegers};
    }
};

struct ValueJSON {
    // Throws ValueFormatError for a real or date that is not finite and for
    // text that is not valid UTF-8.
    static std::string write(const Value& value, const JSONWriteOptions& options = {});
    // Throws ValueFormatError for text that is not one JSON value, or that
    // nests deeper than Value::kMaximumNestingDepth. A duplicate key keeps
    // its first position and its last value.
    static Value read(std::string_view text);
    static Value read(const Data& bytes);
};

} // namespace WexBase
