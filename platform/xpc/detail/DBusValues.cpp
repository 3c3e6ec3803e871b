#include "platform/xpc/detail/DBusValues.hpp"

#include "platform/xpc/XPCError.hpp"

#include <systemd/sd-bus.h>

#include <cstring>

namespace platform::xpc::detail {

namespace {

// The sd-bus message inside an sdbus-c++ one. sdbus-c++ 1.2 moves a byte
// vector one element at a time (a call into sd-bus per byte, the larger part
// of a pushed event's cost); sd-bus moves a whole array in one call. The
// handle is a protected member, reached through a member pointer formed in a
// derived class.
struct RawMessage : sdbus::Message {
    static sd_bus_message* of(sdbus::Message& message) {
        return static_cast<sd_bus_message*>(message.*(&RawMessage::msg_));
    }
};

} // namespace

void malformed(const std::string& what) {
    throw XPCError(XPCError::Code::invalidArguments, "Malformed message: " + what);
}

std::pair<std::string, std::string> peek(sdbus::Message& message) {
    std::string type;
    std::string contents;
    message.peekType(type, contents);
    if (!type.empty() && type.front() == '\0') type.clear();
    return {type, contents};
}

std::vector<std::uint8_t> readBytes(sdbus::Message& message) {
    const void* bytes = nullptr;
    std::size_t size = 0;
    if (::sd_bus_message_read_array(RawMessage::of(message), 'y', &bytes, &size) <= 0) malformed("a byte array is missing");
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    return size ? std::vector<std::uint8_t>(first, first + size) : std::vector<std::uint8_t>();
}

void appendBytes(sdbus::Message& message, const std::uint8_t* bytes, std::size_t size) {
    // sd-bus wants a pointer even for no bytes.
    static const std::uint8_t none = 0;
    const int result = ::sd_bus_message_append_array(RawMessage::of(message), 'y', size ? bytes : &none, size);
    if (result < 0) {
        throw XPCError(XPCError::Code::invalidArguments,
                       std::string("The message cannot be built: ") + std::strerror(-result));
    }
}

} // namespace platform::xpc::detail
