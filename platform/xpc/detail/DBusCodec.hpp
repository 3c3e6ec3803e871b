#pragma once

// How XPC objects travel in D-Bus messages. Each object is one variant, typed
// by what it holds: b, x, t, d, s, ay, av and a{sv} for booleans, signed and
// unsigned integers, doubles, text, data, arrays and dictionaries; the types
// D-Bus lacks are a (sv) struct of a tag and the value: ("date", d seconds
// since 2001), ("uuid", ay of 16 bytes), ("endpoint", (so)), ("null", b).
// Anything else in a message is malformed input and fails decoding.

#include "platform/xpc/XPCObject.hpp"

#include <cstddef>

namespace sdbus {
class Message;
}

namespace platform::xpc::detail {

// What a bus carries. The D-Bus wire protocol lets a value sit inside at most
// 64 containers, variants, dict entries and structs included (dbus-daemon
// refuses deeper messages and drops the connection that sent them), an array
// hold at most 64 MiB and a message at most 128 MiB; dbus-daemon's own
// limit on a message defaults to 32 MiB, which the layer keeps to. Depth is
// counted as strictly as any implementation does: the elements of an array
// are a level deeper even when it is empty or holds bytes.
inline constexpr std::size_t kMaximumContainerDepth = 64;
inline constexpr std::size_t kMaximumMessageBytes = 32 * 1024 * 1024;

// Throws XPCError (invalidArguments) when objects, sent as the "av" argument
// list of a message, would nest deeper or weigh more than a bus carries. The
// size is an upper bound of the marshalled form.
void checkCarriable(const XPCObject::Array& objects);

// Appends objects as an "av" array. Throws XPCError (invalidArguments) for
// what D-Bus cannot carry: values beyond checkCarriable's limits, text that
// is not UTF-8, an endpoint whose bus name or path is malformed.
void appendObjects(sdbus::Message& message, const XPCObject::Array& objects);
// Appends one object as a variant of its own type, in the form above; the
// caller checks that it is carriable.
void appendVariant(sdbus::Message& message, const XPCObject& object);
// Reads an "av" array. Throws XPCError (invalidArguments) on anything else.
XPCObject::Array readObjects(sdbus::Message& message);

} // namespace platform::xpc::detail
