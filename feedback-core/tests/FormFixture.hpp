/*
 * Runs the feedback form in tests without a network or real time. FormFixture installs a dispatch
 * queue on a manual clock as the main queue and builds models around one shared ScriptedClient;
 * tests touch the model through onMain and let queued work finish with drain. The client answers
 * from fields that a test sets and keeps what it was sent for later checks. QuickStep takes the
 * place of the slow diagnosis steps and applies to reasons that require crash logs, such as reason
 * 2 of standardConfig.
 */
#pragma once

// The feedback form on a main queue of the test's own (a manual clock) with a
// scripted client and scripted diagnosis steps, and files in a temporary
// folder.

#include "feedback-core/Form/FeedbackFormViewModel.hpp"

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <variant>

namespace FormTesting {

using TellkitCore::Config;
using TellkitCore::Feedback;
using Model = TellkitCore::FeedbackFormViewModel;

// Answers as scripted, synchronously, and records every call.
struct ScriptedClient final : TellkitCore::FeedbackFormClient {
    struct Upload {
        std::string id;
        std::string fileExtension;
        WexBase::Data data;
    };
    struct Report {
        Feedback feedback;
        std::vector<TellkitCore::FeedbackReportRequest::Attachment> attachments;
    };

    TellkitCore::OneShotResult<Config> fetchConfig() const override {
        ++configFetches;
        if (configFailure) return TellkitCore::OneShotResult<Config>::failure(std::make_exception_ptr(std::runtime_error(*configFailure)));
        return value(config);
    }
    TellkitCore::OneShotResult<TellkitCore::AttachmentUploadResponse> uploadAttachment(
        const Feedback&, const std::string& id, const std::string& fileExtension,
        platform::http::RequestBody data) const override {
        // The bytes are copied into the record, so a test can compare them after the request body
        // is gone.
        const auto bytes = data.bytes();
        // Recorded before the refusal check, so refused uploads count too. The number in the
        // answer is the position among all calls: when the first upload is refused, the second one
        // gets "att-2".
        uploads.push_back({id, fileExtension, WexBase::Data(bytes.begin(), bytes.end())});
        if (failingUploads.count(id)) {
            return TellkitCore::OneShotResult<TellkitCore::AttachmentUploadResponse>::failure(
                std::make_exception_ptr(std::runtime_error("upload refused")));
        }
        return value(TellkitCore::AttachmentUploadResponse{"local", "att-" + std::to_string(uploads.size()), id});
    }
    TellkitCore::OneShotResult<TellkitCore::FeedbackSubmissionResponse> submitFeedback(
        const Feedback& feedback, std::vector<TellkitCore::FeedbackReportRequest::Attachment> attachments) const override {
        reports.push_back({feedback, attachments});
        // Counts down one failure per submission. With 1, the first submission fails and the
        // second succeeds; both are in reports by then, so the answer is "R-2".
        if (reportFailures > 0) {
            --reportFailures;
            return TellkitCore::OneShotResult<TellkitCore::FeedbackSubmissionResponse>::failure(
                std::make_exception_ptr(std::runtime_error("service down")));
        }
        return value(TellkitCore::FeedbackSubmissionResponse{"R-" + std::to_string(reports.size())});
    }

    // Wraps an answer so that it is delivered inside the call that runs the lambda. The answer is
    // captured by copy and does not depend on the client's fields afterwards; nothing stays
    // pending, so the Cancellable is an empty one.
    template <class T>
    static TellkitCore::OneShotResult<T> value(T answer) {
        return TellkitCore::OneShotResult<T>([answer](auto onValue, auto) {
            onValue(answer);
            return WexBase::Cancellable();
        });
    }

    Config config;
    std::optional<std::string> configFailure;
    std::set<std::string> failingUploads;
    // Mutable, like the records below, because the client interface's methods are const.
    mutable int reportFailures = 0;
    mutable int configFetches = 0;
    mutable std::vector<Upload> uploads;
    mutable std::vector<Report> reports;
};

// A valid configuration: messages of 11 to 100 characters, 1 KiB attachments.
inline Config standardConfig() {
    Config config;
    config.minVersion = {2, 3, 4};
    config.minBuildNumber = 500;
    config.minMessageLength = 10;
    config.maxMessageLength = 100;
    config.maxAttachmentSize = 1024;
    // Reason 2 sets crashLogs to required, which is the condition QuickStep::shouldRun tests.
    config.reasons = {{.id = 1, .title = "Bug"},
                      {.id = 2, .title = "Crash", .crashLogs = Feedback::Requirement::required, .requiresFrequency = true}};
    config.frequencies = {{.id = 7, .title = "Always"}};
    // Differs from the fixture's osBuild, "24A335B", only in the case of the last letter.
    config.blockedOSBuilds = {{.id = "24A335b", .name = "Beta", .message = "This system build is not supported."}};
    config.knownIssues = {{.id = "k1", .message = "Known"}};
    return config;
}

// A diagnosis step that answers at once with fixed bytes.
struct QuickStep final : TellkitCore::DiagnosisStep {
    static constexpr std::int64_t order = 1;
    static std::string title() { return "Quick"; }
    static constexpr const char* fileName = "Quick Step";
    static bool shouldRun(const Feedback& feedback) { return feedback.reason.crashLogs == Feedback::Requirement::required; }
    // False at all times, because run calls its completion before it returns.
    bool isRunning() const override { return false; }
    std::string preferredFileExtension() const override { return "log"; }
    void run(const Feedback&, Completion completion) override { completion(WexBase::Data{'d', 'x'}); }
};

struct FormFixture : ::testing::Test {
    FormFixture() { client->config = standardConfig(); }

    // The defaults meet standardConfig's minimums: version 2.3.4 equals the lowest allowed and
    // build 512 is above 500. The build-code lambda reads osBuild on each call, so a test can
    // change it after making the model. It captures the fixture, and center is passed by address,
    // so a model must not use them once the fixture is gone.
    Model::Options options() {
        return {.appVersion = LodoFoundation::SoftwareVersion{2, 3, 4},
                .appBuildNumber = 512,
                .appShortVersion = "2.3.4",
                .operatingSystemBuildCode = [this] { return osBuild; },
                .notificationCenter = &center,
                .systemRoot = folder.path().string()};
    }
    std::shared_ptr<Model> makeModel(Model::Options given) {
        return Model::make({TellkitCore::DiagnosisStepType::of<QuickStep>()}, client, {}, false, [] {}, std::move(given));
    }
    std::shared_ptr<Model> makeModel() { return makeModel(options()); }

    // Blocks until the work has run, so the work may capture the caller's locals by reference.
    void onMain(const std::function<void()>& work) { platform::dispatch::mainQueue().sync(work); }
    // Runs the main queue until what is queued, and what that queues, has run.
    void drain() {
        // An empty sync returns after the work queued ahead of it, so each round reaches one level
        // further into work that queues more work. The manual clock is not advanced here.
        for (int round = 0; round < 20; ++round) platform::dispatch::mainQueue().sync([] {});
    }
    // A loaded model with a valid draft.
    std::shared_ptr<Model> loadedModel(std::int64_t reasonID = 1) {
        auto model = makeModel();
        onMain([&] {
            model->setPreSelectedReasonID(reasonID);
            model->loadForm();
        });
        // The load has to finish before the edits below, since feedback().value() needs a draft.
        drain();
        onMain([&] {
            model->setSubject("It breaks");
            model->setMessage("The window closes by itself.");
            // This is a copy, so the change takes effect only through setFeedback. The frequency
            // comes from the client's config, which must hold at least one.
            auto draft = model->feedback().value();
            draft.reproductionFrequency = client->config.frequencies.front();
            model->setFeedback(draft);
        });
        return model;
    }
    // Writes exactly size bytes and closes the file before returning. A size of 1025 is one byte
    // over standardConfig's attachment limit.
    std::string writeFile(const std::string& name, std::size_t size, char fill = 'a') {
        const auto path = folder.path() / name;
        std::ofstream(path, std::ios::binary) << std::string(size, fill);
        return path.string();
    }
    TellkitCore::ReportAttachment fileAttachment(const std::string& path, const std::string& id, const std::string& extension = "txt") {
        return TellkitCore::ReportAttachment(id, TellkitCore::ReportAttachment::Contents::file(TellkitCore::URL::fileURL(path)), extension);
    }

    // Declared before scope because the installed queue keeps a pointer to it: members are
    // destroyed in reverse order, so the clock outlives the override.
    platform::dispatch::ManualClock clock;
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride scope =
        platform::dispatch::mainQueueInstance().install(
            std::make_shared<platform::dispatch::DispatchQueue>("main", platform::dispatch::QueueOptions{.clock = &clock}));
    platform::dispatch::NotificationCenter center;
    std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
    std::optional<std::string> osBuild = "24A335B";
    WexTesting::TemporaryFolder folder;
};

} // namespace FormTesting
