#include "WexFoundation/Version/AppVersion.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

namespace WexFoundation {

std::string appShortVersionString(std::string_view shortVersion) {
    return shortVersion.empty() ? "Unknown" : std::string(shortVersion);
}

std::int64_t appBuildNumber(std::string_view buildNumber) {
    return LodoFoundation::SoftwareVersion::parseInteger(buildNumber).value_or(-1);
}

std::string appShortVersionString() { return appShortVersionString(BuildIdentity::shortVersion()); }

std::int64_t appBuildNumber() { return appBuildNumber(BuildIdentity::buildNumber()); }

} // namespace WexFoundation
