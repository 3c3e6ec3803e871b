#pragma once

// The binary property-list form ("bplist00") of the value tree, read and
// written over the bytes directly. ValuePropertyList is the public face; see
// there for the stored forms.
//
// Layout: "bplist00", the objects, a table of their offsets, and a 32-byte
// trailer (offset width, reference width, object count, top object, table
// offset). The writer gives every value its own object (no sharing), integers
// in the narrowest width the format reads back the same (1, 2 or 4 bytes
// unsigned, 8 bytes signed, 16 bytes for values above INT64_MAX), reals and
// dates as 8-byte doubles, text as ASCII or UTF-16.
//
// The reader bounds-checks every width, offset, length and reference; it
// refuses cycles, nesting deeper than Value::kMaximumNestingDepth, text with
// NUL characters or malformed UTF-16, keys that are not text, UIDs, and input
// whose shared containers would expand to far more values than its size
// holds. Every refusal is a ValueFormatError.

#include "WexBase/Value.hpp"

namespace WexBase::detail {

Data writeBinaryPropertyList(const Value& value);
// Throws ValueFormatError for a date outside what both forms hold: finite,
// whole seconds within 32 bits (the XML form's library keeps only those).
void checkPropertyListDate(Date date);
Value readBinaryPropertyList(const Data& bytes);

} // namespace WexBase::detail
