#pragma once

// Names a service that a server serves or a client reaches. Three kinds:
// a Mach service and an XPC service are both looked up by their name, which
// is the service's well-known name on the bus (the bus starts the service on
// demand from its D-Bus service file); an endpoint names one running server
// directly (handed over by another process).
//
//   BusServiceAddress::xpcService("org.wexlo.Wexlo.ClassicPeerAgent")

#include "platform/xpc/XPCEndpoint.hpp"

#include <optional>
#include <string>

namespace platform::xpc {

class BusServiceAddress {
public:
    enum class Kind { machService, xpcService, endpoint };

    static BusServiceAddress machService(std::string name) { return BusServiceAddress(Kind::machService, std::move(name), {}); }
    static BusServiceAddress xpcService(std::string name) { return BusServiceAddress(Kind::xpcService, std::move(name), {}); }
    static BusServiceAddress endpoint(XPCEndpoint endpoint) {
        auto name = endpoint.busName;
        return BusServiceAddress(Kind::endpoint, std::move(name), std::move(endpoint));
    }

    Kind kind() const { return kind_; }
    // The service's name: its bus name (for an endpoint, the bus name of the
    // serving connection).
    const std::string& name() const { return name_; }
    // The object path of the served object: the standard one of every server,
    // or the endpoint's.
    std::string objectPath() const;
    const std::optional<XPCEndpoint>& endpointValue() const { return endpoint_; }

    std::string description() const;

    friend bool operator==(const BusServiceAddress&, const BusServiceAddress&) = default;

protected:
    BusServiceAddress(Kind kind, std::string name, std::optional<XPCEndpoint> endpoint)
        : kind_(kind), name_(std::move(name)), endpoint_(std::move(endpoint)) {}

private:
    Kind kind_;
    std::string name_;
    std::optional<XPCEndpoint> endpoint_;
};

// Whether text is a valid well-known bus name: at least two dot-separated
// elements of [A-Za-z0-9_-], none empty or starting with a digit, at most
// 255 characters.
bool isValidBusName(const std::string& name);

// The object path at which every server serves its exported object.
inline constexpr const char* kServiceObjectPath = "/xpc/service";

} // namespace platform::xpc
