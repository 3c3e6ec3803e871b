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

#include <string>

namespace sdbus {
class Message;
}

namespace platform::xpc::detail {

// Whether signature is a list of complete D-Bus types that this form reads
// and writes (no file descriptors; dictionary keys s, o or g).
bool isPlainSignature(const std::string& signature);

// Reads every argument of a message. Throws XPCError (invalidArguments).
XPCObject::Array readPlainArguments(sdbus::Message& message);

// Appends results in the types of signature. Throws XPCError
// (invalidArguments) when they do not fit it.
void appendPlainResults(sdbus::Message& message, const std::string& signature, const XPCObject::Array& results);

} // namespace platform::xpc::detail
