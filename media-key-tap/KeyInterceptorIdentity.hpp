#pragma once

// The identifiers each side of the agent/helper contract uses to find and
// check the other, formed once from the build settings. The helper's bus name
// is its bundle identifier, so host bundle identifier and service name agree.

#include <string>

namespace KeyInterceptor {

struct KeyInterceptorIdentity {
    static const std::string& teamIdentifier();
    // "<prefix>.WexloHelper"
    static const std::string& hostBundleIdentifier();
    static const std::string& hostMachServiceName();
    // "<prefix>.WexloHelper.KeyInterceptor"
    static const std::string& processBundleIdentifier();
    // The agent's installed path relative to the helper executable's folder.
    static const std::string& processBundleRelativePath();
    // anchor apple generic and certificate leaf[subject.OU] = "<team>" and identifier "<id>"
    static const std::string& hostCodeSigningRequirement();
    static const std::string& processCodeSigningRequirement();

    // "<prefix>" + suffix: the agent's log subsystem, queue and thread names.
    static std::string withVendorPrefix(const std::string& suffix);
};

} // namespace KeyInterceptor
