#pragma once

// A caller of one plain D-Bus interface (ordinary D-Bus types), as a
// script's tool calls the helper's scripting methods: each call waits up to
// the client's time-out and answers the reply's values or the error.
//
//   PlainInterfaceClient client({.busName = "...", .objectPath = "...", .interfaceName = "...",
//                                .timeout = std::chrono::seconds(150)});
//   auto answer = client.call("DeviceProperty", "ss", {XPCObject::string("Kitchen"), XPCObject::string("id")});

#include "platform/xpc/PlainInterfaceServer.hpp"
#include "platform/xpc/XPCObject.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace sdbus {
class IConnection;
class IProxy;
} // namespace sdbus

namespace platform::xpc {

class PlainInterfaceClient {
public:
    struct Options {
        std::string busName;
        std::string objectPath;
        std::string interfaceName;
        std::chrono::milliseconds timeout{std::chrono::seconds(25)};
    };

    // On the session bus (DBUS_SESSION_BUS_ADDRESS). Throws XPCError
    // (invalid) when the bus cannot be reached.
    explicit PlainInterfaceClient(Options options);
    ~PlainInterfaceClient();
    PlainInterfaceClient(const PlainInterfaceClient&) = delete;
    PlainInterfaceClient& operator=(const PlainInterfaceClient&) = delete;

    // The reply's values, or the error answered (its number when an int32
    // follows its message). Throws XPCError (invalidArguments) when the
    // arguments do not fit the signature, or a reply cannot be read.
    std::variant<XPCObject::Array, PlainError> call(const std::string& method, const std::string& signature,
                                                    const XPCObject::Array& arguments);

private:
    Options options_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IProxy> proxy_;
};

} // namespace platform::xpc
