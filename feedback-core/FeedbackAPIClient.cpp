/*
 * Sends the feedback service's requests over one HTTP session and turns the answers into decoded
 * values or errors. fetchConfig(), uploadAttachment() and submitFeedback() each build a request
 * and pass it to decodedResult(), which wraps the sending in a OneShotResult that can be
 * cancelled; checkForUpdates() starts its request directly and reports on a queue. Both paths meet
 * in State::start(). Requests hold State by shared_ptr, so they can outlive the client. The
 * release train ID is the only setting that changes after construction, and the lock guards it.
 */
#include "feedback-core/FeedbackAPIClient.hpp"

#include "wexlo/FeedbackService.hpp"

#include "feedback-core/TellkitCore.hpp"

#include "WexBase/PercentEncoding.hpp"
#include "WexBase/ThreadAnnotations.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Version/AppUserAgent.hpp"
#include "WexFoundation/Version/AppVersion.hpp"
#include "WexFoundation/Version/AppVersionInfoPayload.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/http/Session.hpp"
#include "platform/log/Logger.hpp"

#include <atomic>
#include <utility>

namespace TellkitCore {

namespace {

// Configuration documents and answers are small; anything larger is refused.
constexpr std::uint64_t kMaximumAnswerSize = 1024 * 1024;

// Exists whenever an HTTP response arrived, whatever its status; a failed transfer is passed on as
// none with the error instead.
struct Answer {
    long statusCode = 0;
    std::string body;
};

using AnswerHandler = std::function<void(std::optional<Answer>, std::exception_ptr)>;

// Takes 200 to 299. Redirects are not followed, so a 302 arrives here and counts as a failure.
bool isSuccess(long statusCode) { return statusCode >= 200 && statusCode < 300; }

// The base address with one more path component.
std::string endpoint(const Environment& environment, std::string_view component) {
    // Trailing slashes go first, so a base ending in "/v1" or in "/v1//" gives "/v1/config" for
    // "config".
    std::string url = environment.baseURL().absoluteString;
    while (url.ends_with('/')) url.pop_back();
    return url + "/" + std::string(component);
}

// Expects a url without a query: the first pair is joined with "?", the others with "&", as in
// "?a=1&b=2". Names and values are both encoded, so an "&" inside a value cannot start a new pair.
std::string withQuery(std::string url, const std::vector<std::pair<std::string, std::string>>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        url += (i == 0 ? "?" : "&") + WexBase::percentEncoded(items[i].first) + "=" +
               WexBase::percentEncoded(items[i].second);
    }
    return url;
}

// These headers belong to the session and are fixed when it is made. setReleaseTrainID() therefore
// does not alter the release train header, only the "train" that later update checks send in their
// query.
platform::http::SessionConfiguration sessionConfiguration(const std::string& releaseTrainID, const std::string& apiKey) {
    platform::http::SessionConfiguration configuration;
    configuration.additionalHeaders = {
        {"User-Agent", WexFoundation::AppUserAgent::current()},
        {"x-feedback-release-train", releaseTrainID},
        {"x-wexlo-api-key", apiKey},
        {"x-feedback-version-info", WexFoundation::AppVersionInfoPayload::current().base64Encoded()},
    };
    configuration.maximumBodySize = kMaximumAnswerSize;
    return configuration;
}

} // namespace

FeedbackAPIClient::APIError::APIError(std::string localizedDescription)
    : localizedDescription(std::move(localizedDescription)) {}

FeedbackAPIClient::APIError FeedbackAPIClient::APIError::notConfigured() {
    return APIError("The feedback service is not configured in this build");
}

FeedbackAPIClient::APIError FeedbackAPIClient::APIError::status(long statusCode) {
    return APIError("The feedback service answered with HTTP status " + std::to_string(statusCode));
}

// Kept apart from the client so that a pending request can share ownership of the session, the
// logger and the settings. It must be owned by a shared_ptr, because decodedResult() calls
// shared_from_this().
struct FeedbackAPIClient::State : std::enable_shared_from_this<State> {
    // Members are built in the order of their declaration, and two steps rely on it. The
    // environment comes before the session, which reads the key through this->environment because
    // the parameter has been moved from. The session comes before releaseTrainID, whose
    // initializer empties the parameter that the session's headers are copied from.
    State(std::string releaseTrainID, Environment environment, bool useMockConfig, Options options)
        : environment(std::move(environment)),
          useMockConfig(useMockConfig),
          options(options),
          session(sessionConfiguration(releaseTrainID, this->environment.apiKey())),
          releaseTrainID(std::move(releaseTrainID)) {}

    // One request, started at once; the handler runs once on the session's
    // serial queue unless `cancelled` is set first.
    struct Started {
        std::shared_ptr<platform::http::DownloadTask> task;
        // Shared by the handler and the cancelling token, which may run on different threads;
        // hence the atomic.
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    Started start(platform::http::Request request, AnswerHandler handler) const {
        // A 3xx answer reaches the handler as it is, and the API key header is not carried on to
        // another address.
        request.followsRedirects = false;
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        // Answers are small (kMaximumAnswerSize): kept in memory, no file per answer.
        auto task = session.dataTask(
            std::move(request), [cancelled, handler = std::move(handler)](const platform::http::DataOutcome& outcome) {
                // A cancelled request ends silently: the handler hears neither a value nor a
                // failure.
                if (cancelled->load()) return;
                if (outcome.error || !outcome.response) {
                    handler(std::nullopt, outcome.error);
                    return;
                }
                handler(Answer{outcome.response->statusCode, outcome.body}, nullptr);
            });
        task->resume();
        return {task, cancelled};
    }

    // As start(), with a token that cancels the request.
    WexBase::Cancellable send(platform::http::Request request, AnswerHandler handler) const {
        auto started = start(std::move(request), std::move(handler));
        return WexBase::Cancellable([started] {
            // The flag is set before the task is cancelled, so an outcome that the cancelling
            // itself produces is already muted. A handler that has passed the check by then still
            // runs to its end.
            started.cancelled->store(true);
            started.task->cancel();
        });
    }

    // A request whose 2xx body decodes as T. `noBody` names the failure of an
    // empty body, when it has one of its own.
    template <class T>
    OneShotResult<T> decodedResult(platform::http::Request request, std::optional<std::string> noBody = std::nullopt) const {
        // Fails without touching the network, through the same kind of result as any other
        // failure.
        if (!environment.isConfigured()) return OneShotResult<T>::failure(std::make_exception_ptr(APIError::notConfigured()));
        // Keeps the session alive for as long as the closure exists, even if the client is
        // destroyed meanwhile.
        auto self = shared_from_this();
        return OneShotResult<T>([self, request = std::move(request), noBody](typename OneShotResult<T>::ValueHandler onValue,
                                                                             typename OneShotResult<T>::FailureHandler onFailure) {
            return self->send(request, [onValue = std::move(onValue), onFailure = std::move(onFailure),
                                        noBody](std::optional<Answer> answer, std::exception_ptr error) {
                if (!answer) return onFailure(error);
                // The status is judged before the body, so a 500 is a failure even when its body
                // would decode as T.
                if (!isSuccess(answer->statusCode)) {
                    return onFailure(std::make_exception_ptr(APIError::status(answer->statusCode)));
                }
                if (answer->body.empty() && noBody) return onFailure(std::make_exception_ptr(APIError(*noBody)));
                // Decoding is kept apart from the onValue call so that an exception thrown by
                // onValue is not caught here and reported as a decoding failure.
                std::optional<T> value;
                try {
                    value = WexFoundation::Coding::fromJSON<T>(answer->body);
                } catch (...) {
                    return onFailure(std::current_exception());
                }
                onValue(*value);
            });
        });
    }

    std::string currentReleaseTrainID() const {
        // Returns a copy made under the lock, so no caller holds a reference that
        // setReleaseTrainID() could change.
        const WexBase::UnfairLockGuard guard(lock);
        return releaseTrainID;
    }

    const platform::log::Logger logger{subsystem(), "FeedbackAPIClient"};
    const Environment environment;
    // Kept; no request reads it.
    const bool useMockConfig;
    const Options options;
    const platform::http::Session session;
    mutable WexBase::UnfairLock lock;
    std::string releaseTrainID WEX_GUARDED_BY(lock);
};

FeedbackAPIClient::FeedbackAPIClient(std::string releaseTrainID, Environment environment, bool useMockConfig)
    : FeedbackAPIClient(std::move(releaseTrainID), std::move(environment), useMockConfig, Options{}) {}

FeedbackAPIClient::FeedbackAPIClient(std::string releaseTrainID, Environment environment, bool useMockConfig,
                                     Options options)
    : state_(std::make_shared<State>(std::move(releaseTrainID), std::move(environment), useMockConfig, options)) {}

FeedbackAPIClient::~FeedbackAPIClient() = default;

std::string FeedbackAPIClient::releaseTrainID() const { return state_->currentReleaseTrainID(); }

void FeedbackAPIClient::setReleaseTrainID(std::string releaseTrainID) {
    const WexBase::UnfairLockGuard guard(state_->lock);
    state_->releaseTrainID = std::move(releaseTrainID);
}

// Needs no lock, since the environment is const. The reference is valid only while the state
// exists.
const Environment& FeedbackAPIClient::environment() const { return state_->environment; }

OneShotResult<Config> FeedbackAPIClient::fetchConfig() const {
    return state_->decodedResult<Config>(
        {.url = endpoint(state_->environment, "config"), .timeoutInterval = state_->options.requestTimeout});
}

// A bad answer counts as no update: a 503, an empty body or JSON that does not decode gives
// noUpdate() without an error and leaves a line in the log. A transfer that fails gives no
// response and the error.
void FeedbackAPIClient::checkForUpdates(UpdateCheckCompletion completion) const {
    auto queue = state_->options.updateCheckQueue.value_or(platform::dispatch::mainQueue());
    // Each outcome goes through this, so the completion is queued and not called from inside
    // checkForUpdates(), even when the service is not configured.
    const auto complete = [queue, completion = std::move(completion)](std::optional<UpdateCheckResponse> response,
                                                                        std::exception_ptr error) {
        queue.async([completion, response = std::move(response), error] { completion(response, error); });
    };
    if (!state_->environment.isConfigured()) {
        complete(std::nullopt, std::make_exception_ptr(APIError::notConfigured()));
        return;
    }
    // The train is read once, under the lock; a change made after this affects the next check, not
    // this one.
    const std::string url = withQuery(endpoint(state_->environment, "updateCheck"),
                                      {{"buildNumber", std::to_string(WexFoundation::appBuildNumber())},
                                       {"train", state_->currentReleaseTrainID()}});
    // Cannot be cancelled; the request holds the client's state until its
    // completion is queued.
    auto state = state_;
    state->start({.url = url, .timeoutInterval = state->options.requestTimeout},
                 [state, complete](std::optional<Answer> answer, std::exception_ptr error) {
                     if (!answer) return complete(std::nullopt, error);
                     if (!isSuccess(answer->statusCode)) {
                         state->logger.error("Update check service answered with HTTP status " +
                                             std::to_string(answer->statusCode));
                         return complete(UpdateCheckResponse::noUpdate(), nullptr);
                     }
                     if (answer->body.empty()) {
                         state->logger.error("No data returned from update check service");
                         return complete(UpdateCheckResponse::noUpdate(), nullptr);
                     }
                     std::optional<UpdateCheckResponse> response;
                     try {
                         response = WexFoundation::Coding::fromJSON<UpdateCheckResponse>(answer->body);
                     } catch (const std::exception& decoding) {
                         state->logger.error(std::string("Failed to decode update check response: ") + decoding.what());
                         response = UpdateCheckResponse::noUpdate();
                     }
                     complete(std::move(response), nullptr);
                 });
}

void FeedbackAPIClient::fetchBetaSlackInfo(std::function<void(std::optional<BetaSlackInfo>)> completion) const {
    completion(std::nullopt);
}

OneShotResult<AttachmentUploadResponse> FeedbackAPIClient::uploadAttachment(const Feedback& feedback,
                                                                            const std::string& id,
                                                                            const std::string& fileExtension,
                                                                            platform::http::RequestBody data) const {
    // The ids and the extension travel in the query, which leaves the body to the attachment's
    // data alone; localId ties the upload to its feedback.
    const std::string url = withQuery(endpoint(state_->environment, "attachments"),
                                      {{"fileId", id}, {"localId", feedback.localId().uuidString()},
                                       {"extension", fileExtension}});
    platform::http::Request request{.url = url,
                                    .headers = {{"Content-Type", "application/octet-stream"}, {"Expect", ""}},
                                    .timeoutInterval = state_->options.uploadTimeout,
                                    .httpMethod = "POST",
                                    .httpBody = std::move(data)};
    return state_->decodedResult<AttachmentUploadResponse>(std::move(request),
                                                           "No data returned from attachment upload service");
}

OneShotResult<FeedbackSubmissionResponse> FeedbackAPIClient::submitFeedback(
    const Feedback& feedback, std::vector<FeedbackReportRequest::Attachment> attachments) const {
    // The report is encoded at once on the calling thread, before the configuration is checked, so
    // text that cannot be encoded fails with "Failed to construct request" even in an unconfigured
    // build.
    std::string body;
    try {
        body = WexFoundation::Coding::toJSON(FeedbackReportRequest::make(feedback, std::move(attachments)));
    } catch (const std::exception&) {
        // Text that is not UTF-8, say.
        return OneShotResult<FeedbackSubmissionResponse>::failure(
            std::make_exception_ptr(APIError("Failed to construct request")));
    }
    // Uses the upload timeout, not the request timeout of the config and update checks.
    return state_->decodedResult<FeedbackSubmissionResponse>({.url = endpoint(state_->environment, "reports"),
                                                              .headers = {{"Content-Type", "application/json"}},
                                                              .timeoutInterval = state_->options.uploadTimeout,
                                                              .httpMethod = "POST",
                                                              .httpBody = std::move(body)});
}

// Reads the release train at the call. An unconfigured build still gets a client, whose requests
// then fail.
std::shared_ptr<FeedbackAPIClient> FeedbackAPIClient::makeForThisBuild() {
    return std::make_shared<FeedbackAPIClient>(releaseTrainIdentifier(WexFoundation::currentReleaseTrain()),
                                               Environment::current(), false);
}

std::string FeedbackAPIClient::releaseTrainIdentifier(WexFoundation::ReleaseTrain train) {
    using WexFoundation::ReleaseTrain;
    // There is no default case, so a compiler that checks switches can point out a new train that
    // lacks a line. The empty string is returned only for a value outside the cases listed.
    switch (train) {
    case ReleaseTrain::release: return wexlo::build::releaseTrainIDRelease;
    case ReleaseTrain::releaseKestri: return wexlo::build::releaseTrainIDReleaseKestri;
    case ReleaseTrain::beta: return wexlo::build::releaseTrainIDBeta;
    case ReleaseTrain::EOL: return wexlo::build::releaseTrainIDEOL;
    case ReleaseTrain::tavvi: return wexlo::build::releaseTrainIDTavvi;
    case ReleaseTrain::tavviBeta: return wexlo::build::releaseTrainIDTavviBeta;
    }
    return {};
}

} // namespace TellkitCore
