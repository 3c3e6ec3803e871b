/*
 * Collects facts about the process and its host into a map by key, then picks out the entries a
 * caller allows. Facts without a value are left out when the map is built, so the later selection
 * has no empty values to handle.
 */
#include "software-update/SystemProfile.hpp"

#include "WexFoundation/Version/AppVersion.hpp"

#include "platform/host/HostInfo.hpp"

#include "wexlo/BuildSettings.hpp"

#include <cstdlib>
#include <string_view>

namespace WexSoftwareUpdate {

namespace {

// "de_CH.UTF-8" or "de_CH:fr" gives "de_CH"; "C" and "POSIX" name no language.
std::string preferredLanguage() {
    // The first variable that yields a language wins. LANGUAGE=":fr" is cut to nothing and
    // LC_ALL="C.UTF-8" to "C", so both fall through to LANG.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::string_view text(value);
        text = text.substr(0, text.find_first_of(":.@"));
        if (!text.empty() && text != "C" && text != "POSIX") return std::string(text);
    }
    return {};
}

} // namespace

std::vector<std::string> SystemProfileKeys::all() {
    // Inside this struct preferredLanguage is the key constant, not the function above.
    return {applicationName, applicationVersion, cpuType, cpuSubtype, hardwareModel, operatingSystemVersion,
            preferredLanguage};
}

SystemProfile SystemProfile::current() {
    const auto host = platform::host::HostInfo::system();
    const auto kernel = platform::host::KernelIdentity::current();
    SystemProfile profile;
    auto put = [&](const char* key, const std::string& value) {
        // Absent host facts arrive as "" through value_or and are dropped here.
        if (!value.empty()) profile.values[key] = value;
    };
    put(SystemProfileKeys::applicationName, wexlo::build::productWord);
    put(SystemProfileKeys::applicationVersion, WexFoundation::appShortVersionString());
    put(SystemProfileKeys::cpuType, kernel.machine);
    // Pointer width of this process in bits: 8-byte pointers give "64".
    put(SystemProfileKeys::cpuSubtype, std::to_string(sizeof(void*) * 8));
    put(SystemProfileKeys::hardwareModel, host.modelIdentifier().value_or(""));
    put(SystemProfileKeys::operatingSystemVersion, host.operatingSystemName().value_or(""));
    put(SystemProfileKeys::preferredLanguage, preferredLanguage());
    return profile;
}

std::vector<std::pair<std::string, std::string>> SystemProfile::queryItems(
    const std::vector<std::string>& allowedKeys) const {
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& key : allowedKeys) {
        // Keys without a value are skipped; a key listed twice gives two items.
        if (const auto found = values.find(key); found != values.end()) items.emplace_back(key, found->second);
    }
    return items;
}

} // namespace WexSoftwareUpdate
