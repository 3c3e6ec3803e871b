#include "WexFoundation/XPC/XPCConnectionInstance.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"

namespace WexFoundation {

bool wexloHasXPCConnectionSetInstance() { return false; }

bool wexloHasXPCConnectionProperty() { return false; }

// The first check already fails on this system, so the later ones (code 2,
// no underlying connection property; code 3, no underlying connection)
// never come into play.
bool wexloSafeSetInstanceUUID(const UUID&, platform::xpc::XPCClient*, std::optional<DomainError>* error) {
    if (error) {
        *error = DomainError(BuildIdentity::identifier("WexFoundation"), 1,
                             "Current system is missing xpc_connection_set_instance function");
    }
    return false;
}

} // namespace WexFoundation
