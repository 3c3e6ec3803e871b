#include "helper/App/HelperAppUpdateBackend.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace WexloHelper {

HelperAppUpdateBackend::HelperAppUpdateBackend(CheckForUpdates checkForUpdates)
    : checkForUpdates_(std::move(checkForUpdates)) {}

void HelperAppUpdateBackend::checkForUpdates(Completion completion) {
    checkForUpdates_([completion = std::move(completion)](std::optional<TellkitCore::UpdateCheckResponse> response,
                                                          std::exception_ptr error) {
        // A check that failed is taken as no update, as the product does: the
        // next periodic check asks again.
        if (error || !response) return completion(false, 0, std::nullopt);
        completion(response->updateAvailable, response->latestBuild, response->message);
    });
}

} // namespace WexloHelper
