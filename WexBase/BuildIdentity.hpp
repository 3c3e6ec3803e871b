#pragma once

// The product's identifiers, formed once from the build settings (vendor
// reverse-DNS prefix, signing team identifier, product word). Every bundle,
// service, queue and log identifier of the system is built from these.

#include <string>

namespace WexBase {

struct BuildIdentity {
    // The vendor's reverse-DNS prefix, for example "org.wexlo".
    static const std::string& vendorPrefix();
    static const std::string& teamIdentifier();
    // The product word, "Wexlo".
    static const std::string& productWord();
    static const std::string& shortVersion();
    static const std::string& buildNumber();

    // vendorPrefix + "." + component, e.g. the unified-log subsystem
    // "org.wexlo.WexFoundation" for component "WexFoundation".
    static std::string identifier(const std::string& component);

    // team + ".group." + vendorPrefix + "." + productWord: names the shared
    // container folder and the shared defaults suite.
    static const std::string& appGroupIdentifier();
};

} // namespace WexBase
