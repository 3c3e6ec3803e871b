#pragma once

// Small readers and writers of single D-Bus values that both wire forms of
// the layer use (the XPC form of DBusCodec and the plain form of
// PlainCodec). Each throws XPCError (invalidArguments) for what is missing or
// cannot be written.

#include <sdbus-c++/sdbus-c++.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform::xpc::detail {

[[noreturn]] void malformed(const std::string& what);

// The type at the read position and its contents; the type is empty at the
// end of the current container.
std::pair<std::string, std::string> peek(sdbus::Message& message);

template <class T>
T readBasic(sdbus::Message& message) {
    T value{};
    if (!(message >> value)) malformed("a value is missing");
    return value;
}

// An "ay" array in one call (sdbus-c++ reads and writes bytes one at a time).
std::vector<std::uint8_t> readBytes(sdbus::Message& message);
void appendBytes(sdbus::Message& message, const std::uint8_t* bytes, std::size_t size);

} // namespace platform::xpc::detail
