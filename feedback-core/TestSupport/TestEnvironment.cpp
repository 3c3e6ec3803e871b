// The environment factory of the tests: any https address, or http on this
// computer (a loopback test server). Release builds do not link it.

#include "feedback-core/Environment.hpp"

#include <stdexcept>

namespace TellkitCoreTesting {

TellkitCore::Environment makeEnvironment(std::string baseURL, std::string apiKey) {
    if (!baseURL.empty() && !baseURL.starts_with("https://") && !baseURL.starts_with("http://127.0.0.1")) {
        throw std::invalid_argument("test environments use https or a loopback server");
    }
    return TellkitCore::Environment(std::move(baseURL), std::move(apiKey));
}

} // namespace TellkitCoreTesting
