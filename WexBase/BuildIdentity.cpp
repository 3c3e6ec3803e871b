#include "WexBase/BuildIdentity.hpp"

#include "wexlo/BuildSettings.hpp"

namespace WexBase {

// The identifiers are leaked on purpose: threads that outlive main (the disk
// log queue among them) may still read them while static objects are destroyed.

const std::string& BuildIdentity::vendorPrefix() {
    static const auto& value = *new std::string(wexlo::build::vendorPrefix);
    return value;
}

const std::string& BuildIdentity::teamIdentifier() {
    static const auto& value = *new std::string(wexlo::build::teamIdentifier);
    return value;
}

const std::string& BuildIdentity::productWord() {
    static const auto& value = *new std::string(wexlo::build::productWord);
    return value;
}

const std::string& BuildIdentity::shortVersion() {
    static const auto& value = *new std::string(wexlo::build::shortVersion);
    return value;
}

const std::string& BuildIdentity::buildNumber() {
    static const auto& value = *new std::string(wexlo::build::buildNumber);
    return value;
}

std::string BuildIdentity::identifier(const std::string& component) {
    return vendorPrefix() + "." + component;
}

const std::string& BuildIdentity::appGroupIdentifier() {
    static const auto& value =
        *new std::string(teamIdentifier() + ".group." + vendorPrefix() + "." + productWord());
    return value;
}

} // namespace WexBase
