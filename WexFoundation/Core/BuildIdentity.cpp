#include "WexFoundation/Core/BuildIdentity.hpp"

#include "wexlo/BuildSettings.hpp"

namespace WexFoundation {

const std::string& BuildIdentity::vendorPrefix() {
    static const std::string value = wexlo::build::vendorPrefix;
    return value;
}

const std::string& BuildIdentity::teamIdentifier() {
    static const std::string value = wexlo::build::teamIdentifier;
    return value;
}

const std::string& BuildIdentity::productWord() {
    static const std::string value = wexlo::build::productWord;
    return value;
}

const std::string& BuildIdentity::shortVersion() {
    static const std::string value = wexlo::build::shortVersion;
    return value;
}

const std::string& BuildIdentity::buildNumber() {
    static const std::string value = wexlo::build::buildNumber;
    return value;
}

std::string BuildIdentity::identifier(const std::string& component) {
    return vendorPrefix() + "." + component;
}

const std::string& BuildIdentity::appGroupIdentifier() {
    static const std::string value =
        teamIdentifier() + ".group." + vendorPrefix() + "." + productWord();
    return value;
}

} // namespace WexFoundation
