#pragma once

// The old-style text form of a ".strings" file: a flat table of texts,
//
//   /* comment */ "key" = "value";   // comment
//   plainKey = "value"; "alone";     (a key alone maps to itself)
//
// optionally wrapped in { }. Keys and values are quoted texts (escapes \\ \"
// \n \t \r \b \f \v \a, \ooo octal, \Uxxxx and \uxxxx, surrogate pairs joined)
// or unquoted words of [A-Za-z0-9_$+/:.-]. The bytes are UTF-8 (an optional
// byte-order mark) or UTF-16 with a byte-order mark. A repeated key keeps its
// first position and its last value.
//
// parse() also accepts an XML or binary property list whose root is a
// dictionary of texts (what a compiled .strings file is). Input over
// kMaximumLength bytes, malformed text, text that is not UTF-8 and a root of
// another kind throw WexBase::ValueFormatError naming the line.

#include "WexBase/Data.hpp"
#include "WexBase/Value.hpp"

#include <cstddef>

namespace WexFoundation {

struct StringsFile {
    static constexpr std::size_t kMaximumLength = 64 * 1024 * 1024;

    // A dictionary of texts.
    static WexBase::Value parse(const WexBase::Data& bytes);
};

} // namespace WexFoundation
