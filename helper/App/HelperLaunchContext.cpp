/*
 * Turns the launch variable into one of three contexts and takes it out of the environment. The
 * reader logs each outcome, and a missing or unrecognised value both come back as unknown. Parsing
 * compares against the spellings that rawValue() gives, so one switch serves both directions.
 */
#include "helper/App/HelperLaunchContext.hpp"

#include "platform/posix/CurrentProcess.hpp"

#include <cstdlib>
#include <string>

namespace WexloHelper {

namespace {

constexpr const char* kVariable = "WEXLOHELPER_LAUNCH_CONTEXT";

} // namespace

std::string_view rawValue(HelperLaunchContext context) {
    switch (context) {
    case HelperLaunchContext::unknown: return "unknown";
    case HelperLaunchContext::launchServices: return "launchServices";
    case HelperLaunchContext::launchAgent: return "launchAgent";
    }
    // Reached only by a value outside the enumeration, such as a cast integer.
    return "unknown";
}

std::optional<HelperLaunchContext> launchContextFromRawValue(std::string_view raw) {
    for (const auto context :
         {HelperLaunchContext::unknown, HelperLaunchContext::launchServices, HelperLaunchContext::launchAgent}) {
        if (rawValue(context) == raw) return context;
    }
    return std::nullopt;
}

HelperLaunchContext readHelperLaunchContext(const WexFoundation::DiskLog& log) {
    const char* value = std::getenv(kVariable);
    if (!value) {
        log.warningLog("Helper launched with unknown context!");
        return HelperLaunchContext::unknown;
    }
    // The copy must come before the removal, because the pointer from getenv may no longer be
    // valid once the variable is gone.
    const std::string text(value);
    platform::posix::removeEnvironmentVariable(kVariable);
    if (const auto context = launchContextFromRawValue(text)) {
        log.log("Launched with context " + std::string(rawValue(*context)));
        return *context;
    }
    log.assertionFailure("Unknown launch context: " + text);
    return HelperLaunchContext::unknown;
}

} // namespace WexloHelper
