#pragma once

// What the feedback form needs of the feedback service: its configuration,
// attachment uploads and the report. FeedbackAPIClient is the real one; tests
// script their own.
//
// Each operation returns a deferred one-shot result (OneShotResult): values
// and transport errors arrive on the client's own queue, failures found
// before sending on the subscribing thread.

#include "feedback-core/AttachmentUploadResponse.hpp"
#include "feedback-core/Config.hpp"
#include "feedback-core/Feedback.hpp"
#include "feedback-core/FeedbackReportRequest.hpp"
#include "feedback-core/FeedbackSubmissionResponse.hpp"
#include "feedback-core/OneShotResult.hpp"

#include "platform/http/RequestBody.hpp"

#include <string>
#include <vector>

namespace TellkitCore {

class FeedbackFormClient {
public:
    virtual ~FeedbackFormClient() = default;

    virtual OneShotResult<Config> fetchConfig() const = 0;
    virtual OneShotResult<AttachmentUploadResponse> uploadAttachment(const Feedback& feedback, const std::string& id,
                                                                     const std::string& fileExtension,
                                                                     platform::http::RequestBody data) const = 0;
    virtual OneShotResult<FeedbackSubmissionResponse> submitFeedback(
        const Feedback& feedback, std::vector<FeedbackReportRequest::Attachment> attachments) const = 0;
};

} // namespace TellkitCore
