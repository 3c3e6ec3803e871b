#pragma once

// The running build's version facts, from the build identity (the short
// version and build number that CMake records), read on every call.

#include <cstdint>
#include <string>
#include <string_view>

namespace WexFoundation {

// The short version ("2.7.1"); "Unknown" when the build has none.
std::string appShortVersionString();
// The build number as a decimal integer; -1 when it is not one.
std::int64_t appBuildNumber();

// The same rules for given texts.
std::string appShortVersionString(std::string_view shortVersion);
std::int64_t appBuildNumber(std::string_view buildNumber);

} // namespace WexFoundation
