#pragma once

// How the values of a plain interface (ordinary D-Bus types, as scripts and
// command-line tools send them) meet the layer's neutral value.
//
// Reading: b → boolean; y, q, u, t → unsigned integer; n, i, x → signed
// integer; d → double; s, o, g → text; ay → data; arrays of dictionary
// entries with text keys → dictionary; other arrays and structs → array;
// a variant → its contents. Anything else (file descriptors, dictionaries
// keyed by other types) is malformed input.
//
// Writing follows the method's declared result types: each result must be of
// the kind its type reads as, integers within the type's range; a variant
// carries the object in the layer's own form (DBusCodec.hpp).

#include "platform/xpc/XPCObject.hpp"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace sdbus {
class Message;
}

namespace platform::xpc::detail {

// Whether signature is a list of complete D-Bus types that this form reads
// and writes (no file descriptors; dictionary keys s, o or g).
bool isPlainSignature(const std::string& signature);

// Bounds that reading checks as it goes: one text, data or dictionary key
// of at most maximumTextBytes, at most maximumValues elements of lists and
// entries of dictionaries counted through the whole message.
struct PlainReadLimits {
    std::size_t maximumTextBytes = 0;
    std::size_t maximumValues = 0;
};

// Thrown by readPlainArguments() at the first value past its limits; the
// rest of the message is never read.
class PlainLimitsExceeded : public std::runtime_error {
public:
    PlainLimitsExceeded() : std::runtime_error("The arguments exceed their limits") {}
};

// Reads every argument of a message. Throws XPCError (invalidArguments), and
// PlainLimitsExceeded when limits are given and passed.
XPCObject::Array readPlainArguments(sdbus::Message& message, const std::optional<PlainReadLimits>& limits = std::nullopt);

// Appends results in the types of signature. Throws XPCError
// (invalidArguments) when they do not fit it.
void appendPlainResults(sdbus::Message& message, const std::string& signature, const XPCObject::Array& results);

} // namespace platform::xpc::detail
