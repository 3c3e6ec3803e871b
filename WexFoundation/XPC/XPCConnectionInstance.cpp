#include "WexFoundation/XPC/XPCConnectionInstance.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "platform/xpc/XPCClient.hpp"

namespace WexFoundation {

bool wexloHasXPCConnectionSetInstance() { return true; }

bool wexloHasXPCConnectionProperty() { return true; }

bool wexloSafeSetInstanceUUID(const UUID& uuid, platform::xpc::XPCClient* connection, std::optional<DomainError>* error) {
    const auto fail = [&](std::int64_t code, std::string text) {
        if (error) *error = DomainError(BuildIdentity::identifier("WexFoundation"), code, std::move(text));
        return false;
    };
    if (!connection) return fail(3, "The connection has no underlying XPC connection");
    if (!connection->setServiceInstance(uuid)) {
        return fail(1, "The service " + connection->service().name() + " declares no instances");
    }
    return true;
}

} // namespace WexFoundation
