#include "WexFoundation/Version/AppUserAgent.hpp"

#include "WexFoundation/Host/ProcessInfo.hpp"
#include "WexFoundation/Version/AppVersion.hpp"
#include "platform/defaults/Defaults.hpp"

#include <fmt/format.h>

namespace WexFoundation {

namespace {

// The standard-defaults Boolean "WFDisableDeviceModelInUserAgent".
bool readDisableDeviceModelDefault() {
    return platform::defaults::Defaults::standard().boolForKey("WFDisableDeviceModelInUserAgent").value_or(false);
}

} // namespace

std::string AppUserAgent::make(std::string_view shortVersion, std::int64_t buildNumber,
                               std::string_view operatingSystemVersion, const std::optional<std::string>& model,
                               bool disableDeviceModel) {
    std::string agent = fmt::format("Wexlo {} ({}) - {}", shortVersion, buildNumber, operatingSystemVersion);
    if (!disableDeviceModel && model) agent += " - " + *model;
    return agent;
}

const std::string& AppUserAgent::current() {
    static const std::string agent =
        make(appShortVersionString(), appBuildNumber(), ProcessInfo::operatingSystemVersionString(),
             ProcessInfo::deviceModel(), readDisableDeviceModelDefault());
    return agent;
}

} // namespace WexFoundation
