#include "WexFoundation/XPC/XPCConnectionAuthenticators.hpp"

#include "WexFoundation/XPC/WexloCodeSigningRequirement.hpp"

namespace WexFoundation {

using platform::xpc::XPCConnection;
using platform::xpc::XPCConnectionAuthorization;

BuiltInXPCCodeRequirementConnectionAuthenticator::BuiltInXPCCodeRequirementConnectionAuthenticator(
    std::optional<std::string> overrideRequirement, std::vector<std::string> alsoAcceptedIdentifiers)
    : overrideRequirement_(std::move(overrideRequirement)), alsoAcceptedIdentifiers_(std::move(alsoAcceptedIdentifiers)) {
    // Checks the identifiers now, so that a bad one fails where it is given.
    if (!overrideRequirement_) wexloCodeSigningRequirement(alsoAcceptedIdentifiers_);
}

XPCConnectionAuthorization BuiltInXPCCodeRequirementConnectionAuthenticator::authorize(
    XPCConnection& connection, const platform::xpc::BusServiceAddress&) {
    if (overrideRequirement_) connection.setCodeSigningRequirement(*overrideRequirement_);
    else setWexloCodeSigningRequirement(connection, alsoAcceptedIdentifiers_);
    return XPCConnectionAuthorization::accept;
}

WexloServiceConnectionAuthenticator::WexloServiceConnectionAuthenticator()
    : implementation_(std::make_shared<BuiltInXPCCodeRequirementConnectionAuthenticator>()) {}

const std::shared_ptr<WexloServiceConnectionAuthenticator>& WexloServiceConnectionAuthenticator::shared() {
    static const std::shared_ptr<WexloServiceConnectionAuthenticator> instance(new WexloServiceConnectionAuthenticator());
    return instance;
}

XPCConnectionAuthorization WexloServiceConnectionAuthenticator::authorize(
    XPCConnection& connection, const platform::xpc::BusServiceAddress& service) {
    return implementation_->authorize(connection, service);
}

} // namespace WexFoundation
