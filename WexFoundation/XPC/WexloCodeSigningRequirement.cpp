#include "WexFoundation/XPC/WexloCodeSigningRequirement.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexBase/Error.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/XPC/XPCServiceNames.hpp"

#include "platform/identity/ExecutableIdentity.hpp"

namespace WexFoundation {

std::string wexloCodeSigningRequirement(const std::vector<std::string>& alsoAccepting) {
    // (Named in full: std::quoted would be found for std::string arguments.)
    const auto quoted = [](std::string_view text) { return LodoFoundation::quoted(text); };
    for (const auto& identifier : alsoAccepting) {
        if (!platform::identity::isPlainIdentifier(identifier)) {
            throw Error("An accepted identifier may hold only letters, digits, '.', '_' and '-': " +
                        quoted(identifier));
        }
    }
    const std::string team =
        "anchor apple generic and certificate leaf[subject.OU] = " + quoted(BuildIdentity::teamIdentifier());
    const std::string version = "info[CFBundleShortVersionString] >= " + quoted(BuildIdentity::shortVersion());
    const std::string appGroup = "entitlement[" + quoted("com.dovez.security.application-groups") +
                                 "] = " + quoted(kWexloAppGroupIdentifier());

    std::vector<std::string> alternatives{team + " and " + version + " and " + appGroup};
    for (const auto& identifier : alsoAccepting) {
        alternatives.push_back(team + " and " + version + " and identifier " + quoted(identifier));
    }
    if (alternatives.size() == 1) return alternatives.front();
    std::string requirement;
    for (const auto& alternative : alternatives) {
        if (!requirement.empty()) requirement += " or ";
        requirement += "(" + alternative + ")";
    }
    return requirement;
}

void setWexloCodeSigningRequirement(platform::xpc::XPCConnection& connection,
                                    const std::vector<std::string>& alsoAccepting) {
    connection.setCodeSigningRequirement(wexloCodeSigningRequirement(alsoAccepting));
}

} // namespace WexFoundation
