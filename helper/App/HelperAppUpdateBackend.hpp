#pragma once

// The helper's source of update answers: the feedback service's update check
// (TellkitCore::FeedbackAPIClient::checkForUpdates), mapped to what the
// update checker takes.
//
// GUARANTEES
// - An answer passes on its updateAvailable, latestBuild and message.
// - A failed check (transport error, refusal, an unconfigured service) and a
//   missing answer both count as no update: false, 0, no message.
// - The completion runs once, on whatever queue the client answers on.
//
//   auto client = TellkitCore::FeedbackAPIClient::makeForThisBuild();
//   auto backend = std::make_shared<HelperAppUpdateBackend>(
//       [client](auto completion) { client->checkForUpdates(std::move(completion)); });

#include "WexCore/Host/AppUpdateChecker.hpp"
#include "feedback-core/FeedbackAPIClient.hpp"

#include <functional>

namespace WexloHelper {

class HelperAppUpdateBackend final : public WexCore::AppUpdateBackend {
public:
    using CheckForUpdates = std::function<void(TellkitCore::FeedbackAPIClient::UpdateCheckCompletion)>;

    explicit HelperAppUpdateBackend(CheckForUpdates checkForUpdates);

    void checkForUpdates(Completion completion) override;

private:
    CheckForUpdates checkForUpdates_;
};

} // namespace WexloHelper
