#pragma once

// The model behind the feedback window: loads the service configuration
// once, refuses the form for builds that are too old or systems that are
// blocked, keeps the draft (`feedback`) in step with the text fields, judges
// whether it may be sent, and submits it in three stages: diagnosis,
// attachment uploads, the report.
//
// GUARANTEES
// - Belongs to the main queue: every operation is called there, and every
//   result of the client and the runner is applied there (the upload
//   counters and responses included).
// - Every change of a published property is announced on objectWillChange()
//   first; each published property hands a new subscriber its current value.
// - A write of `feedback` that changes it queues one post of
//   feedbackFormDidUpdate() (object: the draft as it is when the post runs);
//   an equal write posts nothing.
// - Asynchronous work holds the model weakly; results for a released model,
//   or for a submission that retry() replaced, are dropped.
// - Logs carry the report's ids, never the contact details or the texts.
//
//   auto model = FeedbackFormViewModel::make(builtInDiagnosisSteps(), client, {}, false, [] {});
//   model->loadForm();
//   model->setSubject("Crash"); ...
//   if (model->canSubmit()) model->submit();

#include "feedback-core/AttachmentUploadResponse.hpp"
#include "feedback-core/BetaSlackInfo.hpp"
#include "feedback-core/Config.hpp"
#include "feedback-core/Diagnosis/DiagnosisRunner.hpp"
#include "feedback-core/Feedback.hpp"
#include "feedback-core/FeedbackFormClient.hpp"
#include "feedback-core/Form/EnvironmentSummary.hpp"
#include "feedback-core/ReportAttachment.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/Error.hpp"
#include "WexFoundation/Concurrency/Published.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::dispatch {
class NotificationCenter;
}
namespace platform::log {
class Logger;
}

namespace TellkitCore {

class FeedbackFormViewModel : public std::enable_shared_from_this<FeedbackFormViewModel> {
public:
    struct Failure {
        enum class Case { generic, osBlocked, outdatedApp };
        Case kind = Case::generic;
        std::string message;

        static Failure generic(std::string message) { return {Case::generic, std::move(message)}; }
        static Failure osBlocked(std::string message) { return {Case::osBlocked, std::move(message)}; }
        static Failure outdatedApp();
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    class State {
    public:
        enum class Case { idle, loading, diagnosis, submitted, failed };

        static State idle() { return State(Case::idle); }
        static State loading() { return State(Case::loading); }
        static State diagnosis() { return State(Case::diagnosis); }
        static State submitted() { return State(Case::submitted); }
        static State failed(Failure failure) { return State(Case::failed, std::move(failure)); }

        Case kind() const { return kind_; }
        // Present for failed only.
        const std::optional<Failure>& failure() const { return failure_; }
        bool showsProgressIndicator() const { return kind_ == Case::loading || kind_ == Case::diagnosis; }
        std::string description() const;
        friend bool operator==(const State&, const State&) = default;

    private:
        explicit State(Case kind, std::optional<Failure> failure = std::nullopt)
            : kind_(kind), failure_(std::move(failure)) {}
        Case kind_;
        std::optional<Failure> failure_;
    };

    // Why a custom attachment was refused; shown to the user.
    struct AttachmentError : WexBase::Error {
        explicit AttachmentError(std::string text) : WexBase::Error(text), localizedDescription(std::move(text)) {}
        std::string localizedDescription;
    };

    // What the feedback window offers the model: its file panel and alerts,
    // both modal. A model without one picks no files.
    class Presenter {
    public:
        struct OpenPanel {
            // MIME types and patterns of the files offered, then extensions.
            std::vector<std::string> allowedContentTypes;
            std::vector<std::string> allowedFileExtensions;
            std::string prompt;
            bool allowsMultipleSelection = true;
        };
        struct Alert {
            std::string messageText;
            std::string informativeText;
            std::string buttonTitle;
        };

        virtual ~Presenter() = default;
        // The chosen files' paths, in the panel's order; none when cancelled.
        virtual std::optional<std::vector<std::string>> runOpenPanel(const OpenPanel& panel) = 0;
        virtual void runAlert(const Alert& alert) = 0;
    };

    struct Options {
        // This build's version and build number; the build's own when none.
        std::optional<LodoFoundation::SoftwareVersion> appVersion{};
        std::optional<std::int64_t> appBuildNumber{};
        std::optional<std::string> appShortVersion{};
        // This system's build code; ProcessInfo::operatingSystemBuildCode() when empty.
        std::function<std::optional<std::string>()> operatingSystemBuildCode{};
        // Where feedbackFormDidUpdate() is posted; the default centre when null.
        platform::dispatch::NotificationCenter* notificationCenter = nullptr;
        // The root below which /sys and /proc are read for the environment summary.
        std::string systemRoot = "/";
        // The screens, as the window's toolkit lists them; none when empty.
        std::function<std::vector<ScreenDescription>()> screens{};
        // The diagnosis runners' options (queue and deadline).
        DiagnosisRunner::Options runnerOptions{};
    };

    static std::shared_ptr<FeedbackFormViewModel> make(std::vector<DiagnosisStepType> steps,
                                                       std::shared_ptr<const FeedbackFormClient> client,
                                                       std::vector<ReportAttachment> attachments, bool isMarrekUser,
                                                       std::function<void()> openMarrekSupportPage);
    static std::shared_ptr<FeedbackFormViewModel> make(std::vector<DiagnosisStepType> steps,
                                                       std::shared_ptr<const FeedbackFormClient> client,
                                                       std::vector<ReportAttachment> attachments, bool isMarrekUser,
                                                       std::function<void()> openMarrekSupportPage, Options options);
    ~FeedbackFormViewModel();
    FeedbackFormViewModel(const FeedbackFormViewModel&) = delete;
    FeedbackFormViewModel& operator=(const FeedbackFormViewModel&) = delete;

    // Published state. The window writes through the setters.
    WexFoundation::Publisher<bool> objectWillChange() const { return objectWillChange_.publisher(); }
    const WexFoundation::Published<std::vector<DiagnosisItem>>& diagnosticItems() const { return diagnosticItems_; }
    const WexFoundation::Published<std::vector<Feedback::Reason>>& reasons() const { return reasons_; }
    const WexFoundation::Published<std::vector<Feedback::ReproductionFrequency>>& frequencies() const { return frequencies_; }
    const WexFoundation::Published<std::vector<KnownIssue>>& knownIssues() const { return knownIssues_; }
    const WexFoundation::Published<bool>& knownIssuesAcknowledged() const { return knownIssuesAcknowledged_; }
    const WexFoundation::Published<bool>& diagnosticsOptIn() const { return diagnosticsOptIn_; }
    const WexFoundation::Published<std::string>& subject() const { return subject_; }
    const WexFoundation::Published<std::string>& message() const { return message_; }
    const WexFoundation::Published<std::string>& name() const { return name_; }
    const WexFoundation::Published<std::string>& email() const { return email_; }
    const WexFoundation::Published<std::string>& stateDescription() const { return stateDescription_; }
    const WexFoundation::Published<std::vector<ReportAttachment>>& customAttachments() const { return customAttachments_; }
    const WexFoundation::Published<State>& state() const { return state_; }
    const WexFoundation::Published<Feedback>& feedback() const { return feedback_; }
    const WexFoundation::Published<std::optional<BetaSlackInfo>>& slack() const { return slack_; }
    // The ids of the attachments that the last submission could not send
    // (unreadable, grown past the limit, or failed to upload).
    const WexFoundation::Published<std::vector<std::string>>& unsentAttachments() const { return unsentAttachments_; }

    void setKnownIssuesAcknowledged(bool value);
    void setDiagnosticsOptIn(bool value);
    void setSubject(std::string value);
    void setMessage(std::string value);
    void setName(std::string value);
    void setEmail(std::string value);
    void setSlack(std::optional<BetaSlackInfo> value);
    // Posts feedbackFormDidUpdate() when the draft changes.
    void setFeedback(Feedback value);

    bool isMarrekUser() const { return isMarrekUser_; }
    const std::function<void()>& openMarrekSupportPage() const { return openMarrekSupportPage_; }
    const std::optional<std::int64_t>& preSelectedReasonID() const { return preSelectedReasonID_; }
    void setPreSelectedReasonID(std::optional<std::int64_t> id) { preSelectedReasonID_ = id; }
    const std::optional<Config>& config() const { return config_; }
    const std::shared_ptr<DiagnosisRunner>& runner() const { return runner_; }
    std::int64_t uploadableItemCount() const { return uploadableItemCount_; }
    std::int64_t uploadedItemCount() const { return uploadedItemCount_; }
    const std::vector<AttachmentUploadResponse>& attachmentResponses() const { return attachmentResponses_; }
    void setPresenter(std::weak_ptr<Presenter> presenter) { presenter_ = std::move(presenter); }

    // Loading and sending.
    void loadForm();
    void submit();
    void retry();
    bool canSubmit() const;
    bool isValid() const;
    bool feedbackRequiresAnyDiagnostics() const;

    // The first blocked build whose id is exactly `buildCode`.
    static std::optional<OSBuild> blockedOSBuild(const Config& config, const std::string& buildCode);
    // The text shown once the service has accepted report `id`.
    std::string thankYouText(const std::string& id) const;

    // Custom attachments and the environment summary.
    void addAttachment();
    // Throws AttachmentError, or the file system's error when the file cannot be reached.
    void addCustomAttachment(const ReportAttachment& attachment);
    void removeCustomAttachment(const ReportAttachment& attachment);
    // The configuration's attachment limit in binary units; empty while none is loaded.
    std::string formattedMaxAttachmentSize();
    EnvironmentSummary environmentSummary() const;
    std::string basicEnvironmentInformation() const { return environmentSummary().text(); }

private:
    FeedbackFormViewModel(std::vector<DiagnosisStepType> steps, std::shared_ptr<const FeedbackFormClient> client,
                          std::vector<ReportAttachment> attachments, bool isMarrekUser,
                          std::function<void()> openMarrekSupportPage, Options options);

    template <class T>
    void publish(WexFoundation::Published<T>& property, T value);
    void setState(State state);
    void bindRunner();
    void applyConfig(const Config& config);
    void observeTextFields();
    void uploadAttachments();
    void upload(ReportAttachment attachment);
    void finishUpload(std::uint64_t attempt, const std::string& id, std::optional<AttachmentUploadResponse> response);
    void checkUploadsFinished();
    void submitReport();
    Feedback reportWithEnvironment() const;

    std::shared_ptr<const FeedbackFormClient> client_;
    std::shared_ptr<DiagnosisRunner> runner_;
    const bool isMarrekUser_;
    const std::function<void()> openMarrekSupportPage_;
    const Options options_;
    std::unique_ptr<platform::log::Logger> logger_;
    std::weak_ptr<Presenter> presenter_;

    WexFoundation::Subject<bool> objectWillChange_;
    WexFoundation::Published<std::vector<DiagnosisItem>> diagnosticItems_;
    WexFoundation::Published<std::vector<Feedback::Reason>> reasons_;
    WexFoundation::Published<std::vector<Feedback::ReproductionFrequency>> frequencies_;
    WexFoundation::Published<std::vector<KnownIssue>> knownIssues_;
    WexFoundation::Published<bool> knownIssuesAcknowledged_{false};
    WexFoundation::Published<bool> diagnosticsOptIn_{true};
    WexFoundation::Published<std::string> subject_;
    WexFoundation::Published<std::string> message_;
    WexFoundation::Published<std::string> name_;
    WexFoundation::Published<std::string> email_;
    WexFoundation::Published<std::string> stateDescription_;
    WexFoundation::Published<std::vector<ReportAttachment>> customAttachments_;
    WexFoundation::Published<State> state_{State::idle()};
    WexFoundation::Published<Feedback> feedback_;
    WexFoundation::Published<std::optional<BetaSlackInfo>> slack_;
    WexFoundation::Published<std::vector<std::string>> unsentAttachments_;

    std::optional<std::int64_t> preSelectedReasonID_;
    std::optional<Config> config_;
    std::optional<std::string> formattedMaxAttachmentSize_;
    // Touched on the main queue only.
    std::int64_t uploadableItemCount_ = 0;
    std::int64_t uploadedItemCount_ = 0;
    std::vector<AttachmentUploadResponse> attachmentResponses_;
    // Each submission's number; retry() starts a new one and drops the old results.
    std::uint64_t attempt_ = 0;

    WexBase::Cancellable itemsBinding_;
    WexBase::Cancellable configRequest_;
    std::vector<WexBase::Cancellable> textFieldObservers_;
    std::vector<WexBase::Cancellable> submissionRequests_;
};

} // namespace TellkitCore
