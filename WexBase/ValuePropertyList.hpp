#pragma once

// The property-list forms of the value tree: XML (libplist 2.2 underneath)
// and binary (our own reader and writer over the bytes, BinaryPropertyList).
//
// Stored forms: data and dates use the native property-list types;
// dictionaries keep their key order. Limits of the format and the library:
// - null cannot be written (property lists have none): ValueFormatError;
// - text must be valid UTF-8 without NUL characters, and so must keys;
// - dates must lie within about 68 years of 2001 (1933 to 2069: the XML
//   library keeps whole seconds in 32 bits, and both forms hold the same
//   dates); binary lists keep the date's double exactly, XML lists whole
//   seconds;
// - integers keep the whole signed 64-bit range, and unsigned values above
//   it are written as the format's 128-bit integers so they read back
//   unsigned (see the implementation for how libplist 2.2 stores them).
//
//   const Data bytes = ValuePropertyList::write(value, PropertyListFormat::binary);
//   const Value back = ValuePropertyList::read(bytes); // throws ValueFormatError

#include "WexBase/Value.hpp"

namespace WexBase {

enum class PropertyListFormat { xml, binary };

struct ValuePropertyList {
    // Throws ValueFormatError for values the format cannot hold (see above).
    static Data write(const Value& value, PropertyListFormat format);
    // Reads either form (a binary list starts with "bplist00"). Throws
    // ValueFormatError for anything that is not a well-formed property list,
    // holds types the tree has no place for (UIDs), or nests deeper than
    // Value::kMaximumNestingDepth.
    static Value read(const Data& bytes);
};

} // namespace WexBase
