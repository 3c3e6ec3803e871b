/*
 * Makes blocking calls on one D-Bus object: the constructor opens a session-bus connection and a
 * proxy on it, which every call then reuses to send encoded arguments and decode the reply.
 */
#include "platform/xpc/PlainInterfaceClient.hpp"

#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/detail/PlainCodec.hpp"

#include <sdbus-c++/sdbus-c++.h>

namespace platform::xpc {

PlainInterfaceClient::PlainInterfaceClient(Options options) : options_(std::move(options)) {
    try {
        connection_ = sdbus::createSessionBusConnection();
        proxy_ = sdbus::createProxy(*connection_, options_.busName, options_.objectPath);
    } catch (const sdbus::Error& error) {
        throw XPCError(XPCError::Code::invalid, error.getMessage());
    }
}

// Defined here because the header only forward-declares the sdbus types that the unique_ptrs
// delete. proxy_, declared last, goes before the connection it refers to.
PlainInterfaceClient::~PlainInterfaceClient() = default;

std::variant<XPCObject::Array, PlainError> PlainInterfaceClient::call(const std::string& method,
                                                                      const std::string& signature,
                                                                      const XPCObject::Array& arguments) {
    auto message = proxy_->createMethodCall(options_.interfaceName, method);
    detail::appendPlainResults(message, signature, arguments);
    try {
        // The time-out goes from milliseconds to the microseconds sdbus-c++ takes: the default 25
        // s is 25000 ms, passed as 25000000.
        auto reply = proxy_->callMethod(message, static_cast<std::uint64_t>(options_.timeout.count()) * 1000);
        return detail::readPlainArguments(reply);
    } catch (const sdbus::Error& error) {
        // The error's own values (its number after the message) are not
        // handed over by sdbus-c++'s exception: the message is.
        return PlainError{.name = error.getName(), .message = error.getMessage()};
    }
}

} // namespace platform::xpc
