#pragma once

// The authenticators that the product's XPC services pass to their servers.
//
// Both accept every connection after setting its code requirement: the
// override when one is given, else the product's requirement with the extra
// identifiers (WexloCodeSigningRequirement.hpp). The XPC layer then checks
// the peer against it and refuses it when it does not meet it.
//
//   XPCServer server(XPCServiceID::systemAssist(), object,
//                    WexloServiceConnectionAuthenticator::shared(), {});

#include "platform/xpc/XPCConnectionAuthenticator.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexFoundation {

class BuiltInXPCCodeRequirementConnectionAuthenticator : public platform::xpc::XPCConnectionAuthenticator {
public:
    // Throws WexFoundation::Error when an identifier holds anything but
    // [A-Za-z0-9._-]. An override requirement is used as given.
    explicit BuiltInXPCCodeRequirementConnectionAuthenticator(std::optional<std::string> overrideRequirement = std::nullopt,
                                                              std::vector<std::string> alsoAcceptedIdentifiers = {});

    const std::optional<std::string>& overrideRequirement() const { return overrideRequirement_; }
    const std::vector<std::string>& alsoAcceptedIdentifiers() const { return alsoAcceptedIdentifiers_; }

    // The service is not consulted; nothing is logged.
    platform::xpc::XPCConnectionAuthorization authorize(platform::xpc::XPCConnection& connection,
                                                        const platform::xpc::BusServiceAddress& service) override;

private:
    std::optional<std::string> overrideRequirement_;
    std::vector<std::string> alsoAcceptedIdentifiers_;
};

// The authenticator of the Bluetooth Classic, HUD suppression and
// now-playing services: the built-in one with no override and no extras.
class WexloServiceConnectionAuthenticator : public platform::xpc::XPCConnectionAuthenticator {
public:
    // Keeps its factory: a fixed rule of the installation, the same in every
    // process, holding no connection or state.
    static const std::shared_ptr<WexloServiceConnectionAuthenticator>& shared();

    platform::xpc::XPCConnectionAuthorization authorize(platform::xpc::XPCConnection& connection,
                                                        const platform::xpc::BusServiceAddress& service) override;

private:
    WexloServiceConnectionAuthenticator();

    std::shared_ptr<platform::xpc::XPCConnectionAuthenticator> implementation_;
};

} // namespace WexFoundation
