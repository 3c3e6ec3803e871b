#include "WexFoundation/XPC/WexloCodeSigningRequirement.hpp"

#include "WexFoundation/Core/BuildIdentity.hpp"
#include "WexFoundation/Core/Error.hpp"
#include "WexFoundation/XPC/XPCServiceNames.hpp"

#include "platform/xpc/ExecutableIdentity.hpp"

namespace WexFoundation {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

} // namespace

std::string wexloCodeSigningRequirement(const std::vector<std::string>& alsoAccepting) {
    for (const auto& identifier : alsoAccepting) {
        if (!platform::xpc::isPlainIdentifier(identifier)) {
            throw Error("An accepted identifier may hold only letters, digits, '.', '_' and '-': " + quoted(identifier));
        }
    }
    const auto team = "anchor apple generic and certificate leaf[subject.OU] = " + quoted(BuildIdentity::teamIdentifier());
    const auto version = "info[CFBundleShortVersionString] >= " + quoted(BuildIdentity::shortVersion());
    const auto appGroup =
        "entitlement[" + quoted("com.dovez.security.application-groups") + "] = " + quoted(kWexloAppGroupIdentifier());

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
