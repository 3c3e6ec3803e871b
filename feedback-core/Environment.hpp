#pragma once

// Where the feedback service is and the key that opens it. The build's own
// environment, current(), comes from two build settings (the CMake cache
// variables WEXLO_FEEDBACK_BASE_URL, an https address whose path begins
// "/v1", and WEXLO_FEEDBACK_API_KEY); both are empty unless a distributor
// sets them, and then the environment is not configured and every request
// fails at once. Nothing at run time can point the client elsewhere: code
// outside this library makes no other environment (tests have a factory of
// their own, which release builds lack). The key is never logged.

#include "feedback-core/URL.hpp"

#include <string>

namespace TellkitCore {

class Environment;

} // namespace TellkitCore

namespace TellkitCoreTesting {
TellkitCore::Environment makeEnvironment(std::string baseURL, std::string apiKey);
}

namespace TellkitCore {

class Environment {
public:
    // Made once, on first use.
    static const Environment& current();

    const URL& baseURL() const { return baseURL_; }
    // Both values are set and the address is one the client may use.
    bool isConfigured() const;

    friend bool operator==(const Environment&, const Environment&) = default;

private:
    friend class FeedbackAPIClient;
    friend Environment TellkitCoreTesting::makeEnvironment(std::string baseURL, std::string apiKey);

    Environment(std::string baseURL, std::string apiKey);
    const std::string& apiKey() const { return apiKey_; }

    URL baseURL_;
    std::string apiKey_;
};

} // namespace TellkitCore
