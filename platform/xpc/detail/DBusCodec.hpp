#pragma once

// How XPC objects travel in D-Bus messages. Each object is one variant, typed
// by what it holds: b, x, t, d, s, ay, av and a{sv} for booleans, signed and
// unsigned integers, doubles, text, data, arrays and dictionaries; the types
// D-Bus lacks are a (sv) struct of a tag and the value: ("date", d seconds
// since 2001), ("uuid", ay of 16 bytes), ("endpoint", (so)), ("null", b).
// Anything else in a message is malformed input and fails decoding.

#include "platform/xpc/XPCObject.hpp"

namespace sdbus {
class Message;
}

namespace platform::xpc::detail {

// Appends objects as an "av" array. Throws XPCError (invalidArguments) for
// what D-Bus cannot carry: text that is not UTF-8, an endpoint whose bus
// name or path is malformed.
void appendObjects(sdbus::Message& message, const XPCObject::Array& objects);
// Reads an "av" array. Throws XPCError (invalidArguments) on anything else.
XPCObject::Array readObjects(sdbus::Message& message);

} // namespace platform::xpc::detail
