#pragma once

// Per-connection service instances. On the platform a client may set an
// instance UUID on its connection before activating it, and the system then
// starts a separate instance of the XPC service for each UUID.
//
// The session bus starts one process per well-known name and knows no
// instances, so platform::xpc provides them for services that declare them
// (XPCServiceInstances.hpp): the client spawns the service's installed
// executable, which claims a name of its own. Setting an instance fails with
// code 1 for a service that declares none (or a connection already made) and
// code 3 without a connection; callers log the error and go on with the
// shared instance, as they do on a system that lacks instances.

#include "WexFoundation/Base.hpp"
#include "WexBase/Error.hpp"
#include "WexBase/UUID.hpp"

#include <optional>

namespace platform::xpc {
class XPCClient;
}

namespace WexFoundation {

// Whether the system provides the per-connection instance function.
bool wexloHasXPCConnectionSetInstance();
// Whether connections expose the underlying connection the function needs.
bool wexloHasXPCConnectionProperty();

// Sets the service instance of connection; true when set. On failure, false
// and, when error is given, the failure in it.
[[nodiscard]] bool wexloSafeSetInstanceUUID(const UUID& uuid, platform::xpc::XPCClient* connection,
                              std::optional<DomainError>* error);

} // namespace WexFoundation
