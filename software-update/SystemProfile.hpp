#pragma once

// The system profile an update feed request may carry as query items: seven
// facts of this computer and build, each under a fixed key. The centre
// decides which keys are allowed (none without the user's analytics
// consent); the backend sends the allowed ones, in the order of the keys.
//
//   auto items = SystemProfile::current().queryItems(delegate.allowedSystemProfileKeys());

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace WexSoftwareUpdate {

struct SystemProfileKeys {
    static constexpr const char* applicationName = "appName";
    static constexpr const char* applicationVersion = "appVersion";
    static constexpr const char* cpuType = "cpuType";
    static constexpr const char* cpuSubtype = "cpuSubtype";
    static constexpr const char* hardwareModel = "model";
    static constexpr const char* operatingSystemVersion = "osVersion";
    static constexpr const char* preferredLanguage = "lang";

    // All seven, in the order above.
    static std::vector<std::string> all();
};

struct SystemProfile {
    // Value by key; a fact this computer does not have is missing.
    std::map<std::string, std::string> values{};

    // This process's: the product word, its short version, uname's machine
    // (as type, and the kernel's word size in bits as subtype), the firmware's
    // model, the operating system's name and the first language of LANGUAGE
    // or LANG.
    static SystemProfile current();

    // (key, value) for each allowed key that has a value, in the given order.
    std::vector<std::pair<std::string, std::string>> queryItems(const std::vector<std::string>& allowedKeys) const;
};

} // namespace WexSoftwareUpdate
