/*
 * Builds the service's address and key from the build settings and decides whether the pair can be
 * used.
 */
#include "feedback-core/Environment.hpp"

#include "platform/http/Request.hpp"
#include "wexlo/FeedbackService.hpp"

#include <string_view>

namespace TellkitCore {

Environment::Environment(std::string baseURL, std::string apiKey)
    : baseURL_(URL{std::move(baseURL)}), apiKey_(std::move(apiKey)) {}

const Environment& Environment::current() {
    // Only an https address counts as the build's service.
    static const Environment environment = [] {
        const std::string_view base = wexlo::build::feedbackBaseURL;
        return Environment(base.starts_with("https://") ? std::string(base) : std::string(),
                           wexlo::build::feedbackAPIKey);
    }();
    return environment;
}

bool Environment::isConfigured() const {
    return !baseURL_.absoluteString.empty() && !apiKey_.empty() && platform::http::isPermittedURL(baseURL_.absoluteString);
}

} // namespace TellkitCore
