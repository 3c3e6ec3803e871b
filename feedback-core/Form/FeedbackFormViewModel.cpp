/*
 * Drives the feedback form from fetching its configuration to sending the report, with its
 * progress held in published properties. loadForm() asks for the configuration; applyConfig()
 * either fails the form or fills its lists and starts copying field edits into the draft. submit()
 * runs diagnostics when they are needed and allowed, then uploads the attachments and last posts
 * the report with those that arrived. Client callbacks hop to the main queue before they touch the
 * state, the counters or the response list. attempt_ ties the callbacks of a submission to their
 * attempt, so retry() can start anew while old ones are still queued.
 */
#include "feedback-core/Form/FeedbackFormViewModel.hpp"

#include "feedback-core/Form/AttachmentFile.hpp"
#include "feedback-core/Form/FormattedCounts.hpp"
#include "feedback-core/TellkitCore.hpp"

#include "WexFoundation/Host/ProcessInfo.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Version/AppVersion.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/host/SystemActivity.hpp"
#include "platform/log/Logger.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <filesystem>

namespace TellkitCore {

namespace {

constexpr const char* kInitialMessage = "Please describe the issue in as much detail as possible.";

// Rethrows the error to find its type. Handlers are tried in order, so errorDescription() gets its
// chance before the plainer what(), which also steps in when the description is empty.
std::string errorText(std::exception_ptr error) {
    if (!error) return "Unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const WexBase::Error& failure) {
        const std::string described = failure.errorDescription();
        return described.empty() ? failure.what() : described;
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown error";
    }
}

// User-perceived characters (extended grapheme clusters).
std::int64_t graphemeCount(const std::string& text) {
    // ICU functions do nothing when handed a failed status, so it must start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the code points are counted instead, which can give more: "e" with
    // a combining accent is one character but two code points. Returning here also keeps the
    // iterator from being used after a failed creation.
    if (U_FAILURE(status)) return unicode.countChar32();
    breaks->setText(unicode);
    std::int64_t count = 0;
    // next() gives the boundaries after the start of the text, one per character, so their number
    // is the length. Empty text yields DONE at once and counts 0.
    for (auto position = breaks->next(); position != icu::BreakIterator::DONE; position = breaks->next()) ++count;
    return count;
}

// Signed comparison, major first.
bool isLower(const LodoFoundation::SoftwareVersion& a, const LodoFoundation::SoftwareVersion& b) {
    // A lower part decides only while the parts above it are equal: 1.9.9 is lower than 2.0.0
    // although its minor is higher. Equal versions are not lower, so an app at exactly the minimum
    // passes.
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    return a.patch < b.patch;
}

} // namespace

FeedbackFormViewModel::Failure FeedbackFormViewModel::Failure::outdatedApp() {
    return {Case::outdatedApp, "This version of the app is too old, please update the app before submitting your feedback."};
}

std::string FeedbackFormViewModel::State::description() const {
    switch (kind_) {
    case Case::idle: return "idle";
    case Case::loading: return "loading";
    case Case::diagnosis: return "diagnosis";
    case Case::submitted: return "submitted";
    case Case::failed: {
        // Indexed by the numeric value of the failure's kind: the names must keep the order of
        // that enumeration, and a new kind needs a name here or the lookup runs past the array.
        static constexpr const char* kinds[] = {"generic", "osBlocked", "outdatedApp"};
        return std::string("failed(") + kinds[static_cast<int>(failure_->kind)] + ")";
    }
    }
    return "unknown";
}

std::shared_ptr<FeedbackFormViewModel> FeedbackFormViewModel::make(std::vector<DiagnosisStepType> steps,
                                                                   std::shared_ptr<const FeedbackFormClient> client,
                                                                   std::vector<ReportAttachment> attachments,
                                                                   bool isMarrekUser,
                                                                   std::function<void()> openMarrekSupportPage) {
    return make(std::move(steps), std::move(client), std::move(attachments), isMarrekUser,
                std::move(openMarrekSupportPage), Options{});
}

std::shared_ptr<FeedbackFormViewModel> FeedbackFormViewModel::make(std::vector<DiagnosisStepType> steps,
                                                                   std::shared_ptr<const FeedbackFormClient> client,
                                                                   std::vector<ReportAttachment> attachments,
                                                                   bool isMarrekUser,
                                                                   std::function<void()> openMarrekSupportPage,
                                                                   Options options) {
    // Binding waits until the shared pointer owns the model, because bindRunner() calls
    // weak_from_this(), which is still empty inside the constructor; the items would then never
    // reach the model.
    std::shared_ptr<FeedbackFormViewModel> model(new FeedbackFormViewModel(
        std::move(steps), std::move(client), std::move(attachments), isMarrekUser, std::move(openMarrekSupportPage),
        std::move(options)));
    model->bindRunner();
    return model;
}

// runner_ reads options.runnerOptions, which options_ takes over by move. Members are initialised
// in the order the class declares them, not in the order of this list, so runner_ has to be
// declared ahead of options_.
FeedbackFormViewModel::FeedbackFormViewModel(std::vector<DiagnosisStepType> steps,
                                             std::shared_ptr<const FeedbackFormClient> client,
                                             std::vector<ReportAttachment> attachments, bool isMarrekUser,
                                             std::function<void()> openMarrekSupportPage, Options options)
    : client_(std::move(client)),
      runner_(DiagnosisRunner::make(std::move(steps), options.runnerOptions)),
      isMarrekUser_(isMarrekUser),
      openMarrekSupportPage_(std::move(openMarrekSupportPage)),
      options_(std::move(options)),
      logger_(std::make_unique<platform::log::Logger>(subsystem(), "FeedbackFormViewModel")),
      message_(kInitialMessage),
      customAttachments_(std::move(attachments)) {}

FeedbackFormViewModel::~FeedbackFormViewModel() = default;

// The one way a published property is written here: objectWillChange_ is signalled first, then the
// value is stored. The value is not compared with the old one, so setting an equal value signals
// too.
template <class T>
void FeedbackFormViewModel::publish(WexFoundation::Published<T>& property, T value) {
    objectWillChange_.send(true);
    property.set(std::move(value));
}

void FeedbackFormViewModel::setKnownIssuesAcknowledged(bool value) { publish(knownIssuesAcknowledged_, value); }
void FeedbackFormViewModel::setDiagnosticsOptIn(bool value) { publish(diagnosticsOptIn_, value); }
void FeedbackFormViewModel::setSubject(std::string value) { publish(subject_, std::move(value)); }
void FeedbackFormViewModel::setMessage(std::string value) { publish(message_, std::move(value)); }
void FeedbackFormViewModel::setName(std::string value) { publish(name_, std::move(value)); }
void FeedbackFormViewModel::setEmail(std::string value) { publish(email_, std::move(value)); }
void FeedbackFormViewModel::setSlack(std::optional<BetaSlackInfo> value) { publish(slack_, std::move(value)); }

void FeedbackFormViewModel::setFeedback(Feedback value) {
    // Compared before publish(), which moves the value away and replaces the old draft.
    const bool changed = !(value == feedback_.value());
    publish(feedback_, std::move(value));
    if (!changed) return;
    // The notification is posted from a later main queue block and carries the draft as it is by
    // then. Two changes made in one block therefore post two notifications, both with the second
    // draft. A model gone in the meantime posts none.
    platform::dispatch::mainQueue().async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        auto& center = self->options_.notificationCenter ? *self->options_.notificationCenter
                                                         : platform::dispatch::NotificationCenter::defaultCenter();
        center.post(platform::dispatch::Notification{
            .name = feedbackFormDidUpdate(), .sender = self.get(), .object = self->feedback_.value()});
    });
}

void FeedbackFormViewModel::setState(State state) {
    logger_->debug("State = " + state.description());
    publish(state_, std::move(state));
}

// Follows the items of the present runner_ only, so it has to be called again whenever runner_ is
// replaced, as retry() does. The weak reference keeps the binding, which the model owns, from
// keeping the model alive.
void FeedbackFormViewModel::bindRunner() {
    itemsBinding_ = runner_->items().sink([weak = weak_from_this()](const std::vector<DiagnosisItem>& items) {
        if (const auto self = weak.lock()) self->publish(self->diagnosticItems_, items);
    });
}

// MARK: Loading

void FeedbackFormViewModel::loadForm() {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    // Reasons are published only once a configuration was accepted, so a form that has them needs
    // no second fetch; neither is one started once the form has left idle.
    if (!reasons_.value().empty()) return;
    if (state_.value().kind() != State::Case::idle) return;
    const auto weak = weak_from_this();
    configRequest_ = client_->fetchConfig().subscribe(
        [weak](const Config& config) {
            // The client answers on its own queue, while the model's properties are changed on the
            // main queue. The block runs after this callback has returned, so it holds its own
            // copy of the configuration.
            platform::dispatch::mainQueue().async([weak, config] {
                if (const auto self = weak.lock()) self->applyConfig(config);
            });
        },
        [weak](std::exception_ptr error) {
            platform::dispatch::mainQueue().async([weak, error] {
                if (const auto self = weak.lock()) self->setState(State::failed(Failure::generic(errorText(error))));
            });
        });
}

// Matches the build code exactly, not by range or prefix. If a code is listed twice, the first
// entry supplies the message. The result is a copy and does not depend on the configuration
// staying alive.
std::optional<OSBuild> FeedbackFormViewModel::blockedOSBuild(const Config& config, const std::string& buildCode) {
    const auto found = std::find_if(config.blockedOSBuilds.begin(), config.blockedOSBuilds.end(),
                                    [&](const OSBuild& build) { return build.id == buildCode; });
    if (found == config.blockedOSBuilds.end()) return std::nullopt;
    return *found;
}

void FeedbackFormViewModel::applyConfig(const Config& config) {
    if (const auto id = preSelectedReasonID_) {
        // Used up by the first configuration, whether or not it lists the reason; an unknown
        // identifier leaves the draft's reason as it was. This comes before the version checks, so
        // the draft gets its reason even when the form then fails.
        preSelectedReasonID_.reset();
        const auto reason = std::find_if(config.reasons.begin(), config.reasons.end(),
                                         [&](const Feedback::Reason& candidate) { return candidate.id == *id; });
        if (reason != config.reasons.end()) {
            Feedback draft = feedback_.value();
            draft.reason = *reason;
            setFeedback(std::move(draft));
        }
    }
    // Stored before the checks below, so an outdated or blocked form has a configuration too.
    // isValid(), addCustomAttachment() and the file size limit in upload() depend on it.
    config_ = config;

    // Values in options_ take the place of the running app's own.
    const auto appVersion = options_.appVersion.value_or(LodoFoundation::SoftwareVersion::currentApp());
    const auto appBuild = options_.appBuildNumber.value_or(WexFoundation::appBuildNumber());
    // Either test is enough. With a minimum of 2.1.0 and build 400, version 2.1.0 build 399 is
    // outdated, while 2.1.0 build 400 passes.
    const bool outdated = isLower(appVersion, config.minVersion) || appBuild < config.minBuildNumber;
    if (outdated) {
        setState(State::failed(Failure::outdatedApp()));
        return;
    }

    const auto buildCode = options_.operatingSystemBuildCode ? options_.operatingSystemBuildCode()
                                                             : WexFoundation::ProcessInfo::operatingSystemBuildCode();
    // An unreadable build code is looked up as "ERROR" like any other, so a configuration that
    // lists a build with that id blocks such computers with its message.
    if (const auto blocked = blockedOSBuild(config, buildCode.value_or("ERROR"))) {
        setState(State::failed(Failure::osBlocked(blocked->message)));
        return;
    }

    // Reached only when both checks passed: a failed form shows no reasons or frequencies, and its
    // text fields are not yet tied to the draft.
    publish(knownIssues_, config.knownIssues);
    publish(reasons_, config.reasons);
    publish(frequencies_, config.frequencies);
    observeTextFields();
}

// Ties the four text fields to the draft. A field's observer changes only its own part of a copy
// and hands that to setFeedback(), which compares it with the old draft to decide on the
// notification.
void FeedbackFormViewModel::observeTextFields() {
    const auto weak = weak_from_this();
    // Holds the model weakly, since the model owns the observers that keep this function; a strong
    // reference would be a cycle and neither would be freed.
    const auto edit = [weak](std::function<void(Feedback&)> change) {
        const auto self = weak.lock();
        if (!self) return;
        Feedback draft = self->feedback_.value();
        change(draft);
        self->setFeedback(std::move(draft));
    };
    textFieldObservers_.push_back(message_.sink([edit](const std::string& text) {
        edit([&](Feedback& draft) {
            // The first message is replaced as a whole, so its date is that of the latest edit.
            // Later messages in the draft stay untouched.
            Feedback::Message first{.date = WexBase::Date::now(), .sender = Feedback::Message::Sender::user, .body = text};
            if (draft.messages.empty()) draft.messages.push_back(std::move(first));
            else draft.messages.front() = std::move(first);
        });
    }));
    textFieldObservers_.push_back(subject_.sink([edit](const std::string& text) {
        edit([&](Feedback& draft) { draft.subject = text; });
    }));
    textFieldObservers_.push_back(name_.sink([edit](const std::string& text) {
        edit([&](Feedback& draft) {
            // Name and e-mail share one contact record. Whichever field comes first creates it,
            // and the other then fills in its part without wiping the first.
            if (!draft.contactInformation) draft.contactInformation = Feedback::ContactInformation{};
            draft.contactInformation->name = text;
        });
    }));
    textFieldObservers_.push_back(email_.sink([edit](const std::string& text) {
        edit([&](Feedback& draft) {
            if (!draft.contactInformation) draft.contactInformation = Feedback::ContactInformation{};
            draft.contactInformation->email = text;
        });
    }));
}

// MARK: Validity

bool FeedbackFormViewModel::isValid() const {
    // Without a configuration there are no length limits to measure the message against.
    if (!config_) return false;
    const Feedback draft = feedback_.value();
    if (draft.reason == Feedback::Reason::empty()) return false;
    // A reason that does not say whether it needs a frequency counts as not needing one.
    if (draft.reason.requiresFrequency.value_or(false) &&
        draft.reproductionFrequency == Feedback::ReproductionFrequency::empty()) {
        return false;
    }
    if (draft.messages.empty()) return false;
    const std::int64_t length = graphemeCount(draft.messages.front().body);
    // The minimum itself is too short, the maximum still fits: with limits 10 and 100, lengths 11
    // to 100 pass and 10 and 101 do not. Only the first message is measured, without the
    // environment text added at sending.
    if (length <= config_->minMessageLength || length > config_->maxMessageLength) return false;
    return draft.subject && !draft.subject->empty();
}

bool FeedbackFormViewModel::canSubmit() const {
    // Keeps a second submission from starting while one is running. submit() does not ask this
    // itself, so callers check here first. After a failure or a sent report the answer depends on
    // the draft alone.
    const auto kind = state_.value().kind();
    if (kind == State::Case::loading || kind == State::Case::diagnosis) return false;
    return isValid();
}

bool FeedbackFormViewModel::feedbackRequiresAnyDiagnostics() const {
    const auto& reason = feedback_.value().reason;
    using R = Feedback::Requirement;
    // Only the level "required" counts; a reason that merely accepts diagnostics does not bring on
    // a diagnostics run.
    return reason.systemProfile == R::required || reason.crashLogs == R::required || reason.appLogs == R::required;
}

// MARK: Submission

void FeedbackFormViewModel::submit() {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    // Both conditions are needed. When the user has not opted in, the report goes on without
    // diagnostics even if the reason requires them.
    if (feedbackRequiresAnyDiagnostics() && diagnosticsOptIn_.value()) {
        setState(State::diagnosis());
        publish(stateDescription_, std::string("Collecting Diagnostics"));
        // The attempt number is captured now and compared at the end, so a run that finishes after
        // retry() does not start uploads for the new attempt.
        runner_->run(feedback_.value(), [weak = weak_from_this(), attempt = attempt_] {
            const auto self = weak.lock();
            if (self && self->attempt_ == attempt) self->uploadAttachments();
        });
        return;
    }
    uploadAttachments();
}

void FeedbackFormViewModel::retry() {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    setState(State::idle());
    // Both counters must start again from zero. If 2 of 3 uploads had finished before, a kept
    // count would reach 3 after the first new upload and send the report too early.
    uploadableItemCount_ = 0;
    uploadedItemCount_ = 0;
    // A new attempt: the earlier one's requests end, its responses are not
    // sent again, and the item list follows the new runner.
    ++attempt_;
    // Dropping the requests cannot recall blocks already waiting on the main queue. Those carry
    // the old attempt number and are turned away when they compare it.
    submissionRequests_.clear();
    attachmentResponses_.clear();
    // The steps come from the old runner, which is still held while the new one is made. Binding
    // comes before submit(), so that the model is listening when the new run begins.
    runner_ = DiagnosisRunner::make(runner_->steps(), options_.runnerOptions);
    bindRunner();
    submit();
}

void FeedbackFormViewModel::uploadAttachments() {
    publish(stateDescription_, std::string("Uploading Attachments"));
    setState(State::loading());
    // The list of an earlier attempt is emptied; one that is already empty is left alone to spare
    // observers a needless signal.
    if (!unsentAttachments_.value().empty()) publish(unsentAttachments_, std::vector<std::string>{});

    std::vector<ReportAttachment> attachments;
    for (const auto& item : diagnosticItems_.value()) {
        // Steps that did not finish have no payload to send and are left out without stopping the
        // report.
        if (item.state().kind() != DiagnosisItem::State::Case::finished) continue;
        attachments.emplace_back(item.fileName(), ReportAttachment::Contents::payload(item.state().payload()),
                                 item.fileExtension());
    }
    for (const auto& attachment : customAttachments_.value()) attachments.push_back(attachment);

    // With nothing to upload, finishUpload() would never be called and the report never triggered,
    // so it is sent directly.
    if (attachments.empty()) {
        submitReport();
        return;
    }
    // The full count must stand before the first upload, because an unreadable file finishes
    // inside upload() itself. With three attachments and a bad first one the counters then read 1
    // of 3; counting them one by one would read 1 of 1 and send the report at once.
    uploadableItemCount_ = static_cast<std::int64_t>(attachments.size());
    for (auto& attachment : attachments) upload(std::move(attachment));
}

void FeedbackFormViewModel::upload(ReportAttachment attachment) {
    // The bytes move into the request, which sends them from where they are.
    WexBase::Data bytes;
    if (auto* payload = std::get_if<WexBase::Data>(&attachment.contents.value)) {
        bytes = std::move(*payload);
    } else {
        // A URL that gives no file path is tried as its plain text, which then fails in reading
        // unless it happens to name a file.
        const auto path = attachment.contents.fileURL()->filePath().value_or(attachment.contents.fileURL()->absoluteString);
        try {
            // Without a configuration the limit is 0, and readAttachmentFile() refuses even an
            // empty file, since its size of 0 already reaches the limit.
            const std::int64_t limit = config_ ? config_->maxAttachmentSize : 0;
            bytes = readAttachmentFile(path, limit);
        } catch (...) {
            logger_->error("Failed to read custom attachment file from " + path + ": " + errorText(std::current_exception()));
            // A file that cannot be read still counts as finished. Otherwise the counters would
            // never meet and the report would wait for ever.
            finishUpload(attempt_, attachment.id, std::nullopt);
            return;
        }
    }
    logger_->debug("Uploading attachment for " + attachment.id);
    const auto weak = weak_from_this();
    const auto attempt = attempt_;
    const auto id = attachment.id;
    // The subscription is kept in submissionRequests_ so that the request lives on after this
    // method returns and retry() can end it.
    submissionRequests_.push_back(
        client_->uploadAttachment(feedback_.value(), attachment.id, attachment.fileExtension, std::move(bytes))
            .subscribe(
                [weak, attempt, id](const AttachmentUploadResponse& response) {
                    platform::dispatch::mainQueue().async([weak, attempt, id, response] {
                        if (const auto self = weak.lock()) self->finishUpload(attempt, id, response);
                    });
                },
                [weak, attempt, id](std::exception_ptr error) {
                    platform::dispatch::mainQueue().async([weak, attempt, id, error] {
                        const auto self = weak.lock();
                        if (!self) return;
                        // Logged before finishUpload() compares the attempts, so a late error of
                        // an earlier attempt still appears in the log although it no longer
                        // counts.
                        self->logger_->error("Upload failed for " + id + ": " + errorText(error));
                        self->logger_->debug("Upload completed for " + id);
                        self->finishUpload(attempt, id, std::nullopt);
                    });
                }));
}

void FeedbackFormViewModel::finishUpload(std::uint64_t attempt, const std::string& id,
                                         std::optional<AttachmentUploadResponse> response) {
    // Answers of an earlier attempt must touch neither the counters nor the responses, which by
    // now belong to the new one.
    if (attempt != attempt_) return;
    if (response) {
        attachmentResponses_.push_back(std::move(*response));
        logger_->debug("Upload completed for " + id);
    } else {
        // A failed upload is recorded by its identifier for the form to show, and the report goes
        // out without that attachment.
        auto unsent = unsentAttachments_.value();
        unsent.push_back(id);
        publish(unsentAttachments_, std::move(unsent));
    }
    ++uploadedItemCount_;
    checkUploadsFinished();
}

void FeedbackFormViewModel::checkUploadsFinished() {
    // Successes and failures both count: two uploads that arrived and one that failed make 3 of 3,
    // and the report then names two attachments.
    if (uploadedItemCount_ != uploadableItemCount_) return;
    logger_->debug("All uploads finished");
    // The report waits for a later block, so the loop in uploadAttachments() has ended even when
    // its last file failed on the spot. The attempt is compared again because retry() may run in
    // between.
    platform::dispatch::mainQueue().async([weak = weak_from_this(), attempt = attempt_] {
        const auto self = weak.lock();
        if (self && self->attempt_ == attempt) self->submitReport();
    });
}

Feedback FeedbackFormViewModel::reportWithEnvironment() const {
    // The environment text goes into a copy. The draft keeps only what the user wrote, so its
    // length check is unaffected and a retry does not add the text twice. A draft without messages
    // gets none.
    Feedback report = feedback_.value();
    if (!report.messages.empty()) report.messages.front().body += "\n\n" + basicEnvironmentInformation();
    return report;
}

void FeedbackFormViewModel::submitReport() {
    logger_->debug("submitReport()");
    setState(State::loading());
    publish(stateDescription_, std::string("Submitting Report"));

    std::vector<FeedbackReportRequest::Attachment> attachments;
    // The attachments stand in the order in which their uploads finished, which need not be the
    // order of the form's list.
    for (const auto& response : attachmentResponses_) attachments.push_back({response.attachmentId, response.name});
    const Feedback report = reportWithEnvironment();
    // Ids only: the draft holds the user's name, address and texts.
    logger_->notice("Final feedback: localId " + report.localId().uuidString() + ", reason " +
                    std::to_string(report.reason.id) + ", " + std::to_string(attachments.size()) + " attachments");

    const auto weak = weak_from_this();
    const auto attempt = attempt_;
    submissionRequests_.push_back(client_->submitFeedback(report, std::move(attachments))
                                      .subscribe(
                                          [weak, attempt](const FeedbackSubmissionResponse& response) {
                                              platform::dispatch::mainQueue().async([weak, attempt, response] {
                                                  const auto self = weak.lock();
                                                  // An answer to an earlier attempt must not mark the
                                                  // new one as submitted.
                                                  if (!self || self->attempt_ != attempt) return;
                                                  // The text is published ahead of the state, so
                                                  // whoever reacts to "submitted" already finds the
                                                  // thank-you text in place.
                                                  self->publish(self->stateDescription_, self->thankYouText(response.id));
                                                  self->setState(State::submitted());
                                              });
                                          },
                                          [weak, attempt](std::exception_ptr error) {
                                              platform::dispatch::mainQueue().async([weak, attempt, error] {
                                                  const auto self = weak.lock();
                                                  if (!self || self->attempt_ != attempt) return;
                                                  const std::string text = errorText(error);
                                                  self->logger_->error("Report submission failed: " + text);
                                                  self->setState(State::failed(Failure::generic(text)));
                                                  // Clears "Submitting Report"; the failure's own text
                                                  // travels in the state.
                                                  self->publish(self->stateDescription_, std::string());
                                              });
                                          }));
}

std::string FeedbackFormViewModel::thankYouText(const std::string& id) const {
    const auto bundle = WexFoundation::Bundle::localizationBundle();
    constexpr const char* kThanks = "Thank you for sending your feedback!\nIt was assigned the ID %@.";
    // The identifier is put in after the translation is looked up, so a translation can place %@
    // where its grammar needs it.
    std::string text = WexFoundation::FormatString::format(bundle->localizedString(kThanks, kThanks), id);
    const auto& contact = feedback_.value().contactInformation;
    // The record can exist with an empty address, for instance when only a name was typed, so the
    // address itself is tested before contact is promised.
    if (contact && !contact->email.empty()) {
        constexpr const char* kContacted = "You'll be contacted over e-mail for updates if necessary.";
        text += "\n" + bundle->localizedString(kContacted, kContacted);
    }
    return text;
}

// MARK: Custom attachments

void FeedbackFormViewModel::addCustomAttachment(const ReportAttachment& attachment) {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    // The size limit comes from the configuration, so nothing can be added before it has arrived.
    // Besides AttachmentError, callers must expect the filesystem errors of resolvedPath() and
    // regularFileSize().
    if (!config_) throw AttachmentError("Not configured.");
    const auto* url = attachment.contents.fileURL();
    const auto path = url ? url->filePath() : std::nullopt;
    if (!path) throw AttachmentError("Custom attachments must reference a file URL.");
    // Resolved once: the upload reads this file, not whatever a link points at later.
    const std::string resolved = resolvedPath(*path);
    const auto size = regularFileSize(resolved);
    if (!size) throw AttachmentError("Failed to determine the file size for the attachment.");
    // The limit is exclusive, as in readAttachmentFile(): with a limit of 1000 bytes a file of 999
    // is accepted and one of 1000 refused. The two tests must agree, or a file accepted here would
    // fail at upload.
    if (*size >= config_->maxAttachmentSize) {
        throw AttachmentError("That file is too large, the maximum allowed file size is " + formattedMaxAttachmentSize() + ".");
    }
    auto list = customAttachments_.value();
    // Identifier and extension stay those the caller gave, and only the location is replaced by
    // the resolved one. The list is not searched first, so adding a file twice lists it twice.
    list.emplace_back(attachment.id, ReportAttachment::Contents::file(URL::fileURL(resolved)), attachment.fileExtension);
    publish(customAttachments_, std::move(list));
}

void FeedbackFormViewModel::removeCustomAttachment(const ReportAttachment& attachment) {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    auto list = customAttachments_.value();
    // Pass an entry taken from the list: the stored one holds the resolved location, which can
    // differ from what was given to addCustomAttachment(). Of equal entries only the first is
    // removed, and an unknown one changes nothing.
    const auto found = std::find(list.begin(), list.end(), attachment);
    if (found == list.end()) return;
    list.erase(found);
    publish(customAttachments_, std::move(list));
}

std::string FeedbackFormViewModel::formattedMaxAttachmentSize() {
    // Kept once a configuration has given it; before that it is empty and not kept.
    if (!formattedMaxAttachmentSize_ && config_) {
        formattedMaxAttachmentSize_ = formattedByteCount(config_->maxAttachmentSize, ByteCountStyle::binary);
    }
    return formattedMaxAttachmentSize_.value_or("");
}

void FeedbackFormViewModel::addAttachment() {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    // The presenter is not owned by the model; once it is gone there is nobody to show the panel
    // or an alert, and the call does nothing.
    const auto presenter = presenter_.lock();
    if (!presenter) return;
    const Presenter::OpenPanel panel{
        .allowedContentTypes = {"image/*", "video/*", "video/quicktime", "text/x-log", "text/plain", "application/json",
                                "application/x-plist", "application/pdf"},
        .allowedFileExtensions = {"ips"},
        .prompt = "Attach",
        .allowsMultipleSelection = true};
    const auto chosen = presenter->runOpenPanel(panel);
    if (!chosen) return;
    for (const auto& path : *chosen) {
        const std::filesystem::path file(path);
        auto extension = file.extension().string();
        // extension() includes the dot, which is cut off here: "trace.log" gives the identifier
        // "trace" and the extension "log", and "a.tar.gz" gives "a.tar" and "gz".
        if (!extension.empty()) extension.erase(0, 1);
        // Caught file by file, so one refused file does not keep the others in the selection from
        // being added.
        try {
            addCustomAttachment(ReportAttachment(file.stem().string(), ReportAttachment::Contents::file(URL::fileURL(path)),
                                                 extension));
        } catch (const AttachmentError& error) {
            presenter->runAlert({"Error Adding Attachment", error.localizedDescription, "OK"});
        } catch (...) {
            // The file could not be reached: dropped without an alert.
        }
    }
}

// MARK: Environment

EnvironmentSummary FeedbackFormViewModel::environmentSummary() const {
    const platform::host::SystemActivity activity(options_.systemRoot);
    // The helper's executable is the last component of its bundle identifier.
    const std::string& helperID = WexFoundation::kHelperAppBundleID();
    // Without a dot rfind() returns npos, and npos + 1 wraps round to 0, so the whole identifier
    // is used. "com.example.Helper" gives "Helper".
    const std::string helperName = helperID.substr(helperID.rfind('.') + 1);
    // Designated initialisers must follow the order in which EnvironmentSummary declares its
    // fields, so a new field goes at the same place in both. Without a source of screens the list
    // is empty.
    return EnvironmentSummary{
        .operatingSystem = WexFoundation::ProcessInfo::operatingSystemVersionString(),
        .appShortVersion = options_.appShortVersion.value_or(WexFoundation::appShortVersionString()),
        .appBuildNumber = options_.appBuildNumber.value_or(WexFoundation::appBuildNumber()),
        .hardware = WexFoundation::ProcessInfo::deviceModel().value_or("Unknown"),
        .thermalState = activity.thermalState(),
        .systemUptime = activity.uptime(),
        .helperUptime = activity.processUptime(helperName),
        .processorCount = platform::host::SystemActivity::processorCount(),
        .physicalMemory = platform::host::SystemActivity::physicalMemory(),
        .screens = options_.screens ? options_.screens() : std::vector<ScreenDescription>{},
        .locale = icu::Locale::getDefault().getName(),
    };
}

} // namespace TellkitCore
