#pragma once

// The product's code requirement for XPC peers, and setting it on a connection.
//
// With T the signing team, V this process's short version and G the app
// group (kWexloAppGroupIdentifier()), the requirement is
//
//   anchor apple generic and certificate leaf[subject.OU] = "T" and
//   info[CFBundleShortVersionString] >= "V" and
//   entitlement["com.dovez.security.application-groups"] = "G"
//
// (one line). Each extra accepted identifier I adds the alternative
// A and B and identifier "I" (A, B: the first two clauses); with any extra,
// every alternative is put in parentheses and they are joined with " or ".
// The XPC layer checks peers against the executables' recorded identities.

#include "platform/xpc/XPCConnection.hpp"

#include <string>
#include <vector>

namespace WexFoundation {

// The requirement text. Throws WexFoundation::Error when an extra identifier
// holds anything but [A-Za-z0-9._-]: it would change the requirement's
// meaning instead of naming a peer.
std::string wexloCodeSigningRequirement(const std::vector<std::string>& alsoAccepting);

// Sets that requirement on the connection. Throws as above.
void setWexloCodeSigningRequirement(platform::xpc::XPCConnection& connection,
                                    const std::vector<std::string>& alsoAccepting);

} // namespace WexFoundation
