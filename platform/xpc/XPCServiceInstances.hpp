#pragma once

// Per-client service instances. The platform can start one process of an XPC
// service for each client connection; the session bus starts one process
// per well-known name. So a service that declares instances is not started
// by the bus: the client spawns the installed executable itself (after the
// same identity check the peer check makes), handing it the instance UUID
// and the client's unique bus name. The instance claims
// "<service name>.Instance<32 upper-case hex digits>", serves that client
// only, and ends when the client leaves; the client reaps it.
//
//   XPCServiceInstances::declare("org.wexlo.Wexlo.HeadsetConnector", "/usr/libexec/wexlo/HeadsetConnector");
//   client.setServiceInstance(UUID());                      // client side
//   XPCServer server(service, object, nullptr, {.instance = XPCServiceInstances::assignment()});  // service side

#include "WexBase/UUID.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace platform::xpc {

class XPCServiceInstances {
public:
    // The environment variables that tell a spawned instance who it is.
    static constexpr const char* kInstanceVariable = "WEXLO_XPC_INSTANCE";
    static constexpr const char* kClientVariable = "WEXLO_XPC_INSTANCE_CLIENT";

    // What a spawned instance serves.
    struct Assignment {
        WexBase::UUID instance;
        // The unique bus name of the one client it serves.
        std::string client;
    };

    // Declares that serviceName runs one process per client, from executable.
    static void declare(const std::string& serviceName, std::filesystem::path executable);
    // The executable of a service that declares instances.
    static std::optional<std::filesystem::path> executable(const std::string& serviceName);

    // "<service name>.Instance<32 upper-case hex digits>".
    static std::string instanceName(const std::string& serviceName, const WexBase::UUID& instance);

    // The assignment of this process when it was spawned as an instance;
    // nothing otherwise (or when the variables do not parse).
    static std::optional<Assignment> assignment();
};

} // namespace platform::xpc
