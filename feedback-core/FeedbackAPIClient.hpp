#pragma once

// The client of the feedback service: the form's configuration, attachment
// uploads, reports, and the update check. Every request carries four header
// fields fixed at construction: "User-Agent", "x-feedback-release-train",
// "x-wexlo-api-key" and "x-feedback-version-info" (Base64 of this build's
// version payload).
//
// GUARANTEES
// - Only a 2xx answer succeeds. Any other status, a redirect included (never
//   followed: the key must reach no other server), fails with an APIError
//   naming the status; an answer over 1 MiB fails as too large.
// - Values and transport errors arrive on the client's serial queue; failures
//   found before sending arrive on the subscribing thread. The update check
//   completes exactly once, on the main queue.
// - An environment that is not configured sends nothing: every request fails
//   at once with APIError::notConfigured().
// - Logged: the update check's outcomes only; never the key, contact details
//   or message texts.
//
//   TellkitCore::FeedbackAPIClient client(trainID, TellkitCore::Environment::current(), false);
//   auto token = client.fetchConfig().subscribe(onConfig, onError);

#include "feedback-core/AttachmentUploadResponse.hpp"
#include "feedback-core/BetaSlackInfo.hpp"
#include "feedback-core/Config.hpp"
#include "feedback-core/Environment.hpp"
#include "feedback-core/Feedback.hpp"
#include "feedback-core/FeedbackFormClient.hpp"
#include "feedback-core/FeedbackReportRequest.hpp"
#include "feedback-core/FeedbackSubmissionResponse.hpp"
#include "feedback-core/OneShotResult.hpp"
#include "feedback-core/UpdateCheckResponse.hpp"

#include "WexFoundation/Version/ReleaseTrain.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/Error.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TellkitCore {

class FeedbackAPIClient final : public FeedbackFormClient {
public:
    // The client's own failures; the text lives in its one field.
    struct APIError : WexBase::Error {
        explicit APIError(std::string localizedDescription);
        const char* what() const noexcept override { return localizedDescription.c_str(); }

        std::string localizedDescription;

        static APIError notConfigured();
        static APIError status(long statusCode);
    };

    struct Options {
        // Seconds an upload or report may go without progress.
        double uploadTimeout = 60;
        // The same for the configuration and the update check.
        double requestTimeout = 60;
        // Where the update check completes; the main queue when none.
        std::optional<platform::dispatch::DispatchQueue> updateCheckQueue{};
    };

    using UpdateCheckCompletion = std::function<void(std::optional<UpdateCheckResponse>, std::exception_ptr)>;

    FeedbackAPIClient(std::string releaseTrainID, Environment environment, bool useMockConfig);
    // A client with this build's release train's identifier (a build
    // setting, empty unless set), the current environment and no mock
    // configuration: the one a program's runtime makes and hands on.
    static std::shared_ptr<FeedbackAPIClient> makeForThisBuild();
    // The identifier of a train, from the build settings.
    static std::string releaseTrainIdentifier(WexFoundation::ReleaseTrain train);
    FeedbackAPIClient(std::string releaseTrainID, Environment environment, bool useMockConfig, Options options);
    ~FeedbackAPIClient() override;
    FeedbackAPIClient(const FeedbackAPIClient&) = delete;
    FeedbackAPIClient& operator=(const FeedbackAPIClient&) = delete;

    // A later change reaches the "train" of later update checks, never the header.
    std::string releaseTrainID() const;
    void setReleaseTrainID(std::string releaseTrainID);
    const Environment& environment() const;

    // GET "config".
    OneShotResult<Config> fetchConfig() const override;

    // GET "updateCheck?buildNumber=…&train=…", at once. The completion gets
    // the answer, or the no-update answer (logged) when the body is missing,
    // does not decode or the status is not 2xx; or the transport error.
    void checkForUpdates(UpdateCheckCompletion completion) const;

    // Yields no value at once; sends nothing.
    void fetchBetaSlackInfo(std::function<void(std::optional<BetaSlackInfo>)> completion) const;

    // POST "attachments?fileId=…&localId=…&extension=…" with the bytes as
    // they are ("application/octet-stream"), sent from the caller's shared
    // buffer, never copied.
    OneShotResult<AttachmentUploadResponse> uploadAttachment(const Feedback& feedback, const std::string& id,
                                                             const std::string& fileExtension,
                                                             platform::http::RequestBody data) const override;

    // POST "reports" with the report request's JSON.
    OneShotResult<FeedbackSubmissionResponse> submitFeedback(
        const Feedback& feedback, std::vector<FeedbackReportRequest::Attachment> attachments) const override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace TellkitCore
