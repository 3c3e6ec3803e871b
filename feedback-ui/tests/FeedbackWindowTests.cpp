// The feedback window on the real form model and client against a loopback
// server: loading, known issues, the form's pickers, whole submissions, a
// failure and "Try Again", an outdated app.

#include "FeedbackWindowFixture.hpp"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <fstream>

namespace TellkitUITesting {
namespace {

using WexTesting::HttpReply;
using WexTesting::RecordedRequest;

TEST_F(FeedbackWindowFixture, ConfigurationThatNeverArrivesKeepsPreparing) {
    // The held reply leaves the model without a configuration, so the window stays on its first
    // screen for the whole test.
    server.reply("/v1/config", {.hold = true});
    ASSERT_NE(open(), nullptr);
    auto* text = waitForItem("preparingText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), "Preparing, please wait");
    EXPECT_TRUE(barShows("Submit", false));
    // A click on the disabled button must neither change the content nor close the window.
    WexTesting::click(barButton());
    EXPECT_EQ(contentKind(), "preparing");
    EXPECT_EQ(closes, 0);
    EXPECT_GE(window->view().width(), 540);
    EXPECT_GE(window->view().height(), 620);
    EXPECT_EQ(window->view().minimumSize(), QSize(540, 620));
}

TEST_F(FeedbackWindowFixture, KnownIssuesThenTheFormWithItsFrequencyPicker) {
    server.reply("/v1/config", {.body = configJSON(R"([{"id":"k1","message":"Sound <i>drops</i>"}])")});
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(waitForContent("knownIssues"));
    EXPECT_TRUE(barShows("Continue", true));
    WexTesting::click(barButton());
    ASSERT_TRUE(waitForContent("form"));
    EXPECT_TRUE(model->knownIssuesAcknowledged().value());
    EXPECT_TRUE(barShows("Submit", false));
    // The one request is the fetch of the configuration.
    EXPECT_EQ(server.requests().size(), 1u) << "acknowledging sends nothing";

    // Waiting for the reason picker makes sure the form is loaded. The frequency picker is then
    // looked up with item(), because it starts hidden and waitForItem() would time out on it.
    auto* frequency = waitForItem("reasonPicker") ? item("frequencyPicker") : nullptr;
    ASSERT_NE(frequency, nullptr);
    EXPECT_FALSE(frequency->isVisible());
    // Index 1 is the reason with id 2, which has requiresFrequency set; index 0 further down is id
    // 1, which does not, so the picker hides again.
    pick("reasonPicker", 1);
    EXPECT_TRUE(WexTesting::waitFor([&] { return frequency->isVisible(); }));
    EXPECT_EQ(model->feedback().value().reason.id, 2);
    pick("reasonPicker", 0);
    EXPECT_TRUE(WexTesting::waitFor([&] { return !frequency->isVisible(); }));
}

// Typing makes the draft valid; Submit shows the status at once, the bar has
// no button while busy, and ends with "Done" under the thanks; an attachment
// the service refused is named under it; "Done" closes.
TEST_F(FeedbackWindowFixture, WholeSubmissionThroughDiagnosisAndUpload) {
    server.reply("/v1/config", {.body = configJSON()});
    // Replies depend on the file: the one whose id in the request contains "refused" gets status
    // 500, and the diagnosis data is accepted. The submission must still succeed with one
    // attachment lost.
    server.handle("/v1/attachments", [](const RecordedRequest& request) {
        if (request.target.find("fileId=refused") != std::string::npos) return HttpReply{.status = 500};
        return HttpReply{.body = R"({"localId":"x","attachmentId":"A-1","name":"n"})"};
    });
    server.reply("/v1/reports", {.body = R"({"id":"RPT-42"})"});
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(waitForContent("form"));
    const auto file = folder.path() / "refused.txt";
    // The temporary stream is closed at the end of this statement, so the contents are on disk
    // before the panel returns the path.
    std::ofstream(file) << "contents";
    panelAnswers.push_back({file.string()});
    // The panel is answered within the click, so the checks below need no wait.
    WexTesting::click(waitForItem("addAttachmentButton"));
    ASSERT_EQ(panelsShown.size(), 1u);
    EXPECT_EQ(panelsShown[0].prompt, "Attach");
    EXPECT_TRUE(panelsShown[0].allowsMultipleSelection);
    ASSERT_EQ(model->customAttachments().value().size(), 1u);

    // The reason with id 2 makes the instant step run, so there is an upload besides the refused
    // file.
    pick("reasonPicker", 1);
    pick("frequencyPicker", 0);
    type("subjectField", "It crashes");
    type("emailField", "user@example.com");
    auto* editorOwner = item("detailsEditor");
    ASSERT_NE(editorOwner, nullptr);
    editorOwner->setProperty("text", "It crashes on start.");
    // The model takes the text from the signal's argument; fillAndSubmit() in the golden tests
    // sends the signal without setting the property.
    QMetaObject::invokeMethod(editorOwner, "textChange", Q_ARG(QString, "It crashes on start."));
    EXPECT_EQ(model->subject().value(), "It crashes");
    EXPECT_EQ(model->message().value(), "It crashes on start.");
    ASSERT_TRUE(barShows("Submit", true));

    WexTesting::click(barButton());
    EXPECT_EQ(contentKind(), "submissionStatus") << "the status shows in the same update";
    // Read straight after the click without polling, so the change of state has to happen within
    // the click, before any reply from the server is handled.
    EXPECT_TRUE(model->state().value().showsProgressIndicator());
    EXPECT_FALSE(barButton()->isVisible());

    ASSERT_TRUE(WexTesting::waitFor([&] { return model->state().value() == Model::State::submitted(); }));
    EXPECT_TRUE(barShows("Done", true));
    auto* status = waitForItem("statusText");
    ASSERT_NE(status, nullptr);
    // The number comes from the server's reply to the report, which shows that the reply reaches
    // the text the user reads.
    EXPECT_TRUE(status->property("text").toString().contains("RPT-42"));
    auto* unsent = waitForItem("unsentAttachments");
    ASSERT_NE(unsent, nullptr);
    EXPECT_TRUE(unsent->property("text").toString().contains("refused"));

    WexTesting::click(barButton());
    // One click must give exactly one call of the close callback, and the view must be hidden as
    // well.
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(window->view().isVisible());
}

TEST_F(FeedbackWindowFixture, FailureThenTryAgain) {
    server.reply("/v1/config", {.body = configJSON()});
    int reports = 0;
    // The first report gets status 503 and the next ones succeed, so the same handler serves both
    // the failure and the retry.
    server.handle("/v1/reports", [&reports](const RecordedRequest&) {
        return ++reports == 1 ? HttpReply{.status = 503} : HttpReply{.body = R"({"id":"RPT-2"})"};
    });
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(waitForContent("form"));
    // The reason with id 1 needs neither a frequency nor crash logs. No step runs and nothing is
    // attached, so the test scripts no reply for attachments.
    pick("reasonPicker", 0);
    type("subjectField", "Broken");
    auto* editor = item("detailsEditor");
    QMetaObject::invokeMethod(editor, "textChange", Q_ARG(QString, "Nothing works here."));
    ASSERT_TRUE(barShows("Submit", true));
    WexTesting::click(barButton());

    ASSERT_NE(waitForItem("tryAgainButton"), nullptr);
    EXPECT_TRUE(barShows("Done", true));
    // The failure is read before the retry, which replaces the state it comes from. The text on
    // screen must equal its message exactly.
    const auto failure = model->state().value().failure();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(WexTesting::waitFor([&] {
        auto* text = waitForItem("statusText");
        return text && text->property("text").toString().toStdString() == failure->message;
    }));

    // The retry sends the draft as it stands; nothing is typed or picked again.
    WexTesting::click(item("tryAgainButton"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return model->state().value() == Model::State::submitted(); }));
    EXPECT_EQ(contentKind(), "submissionStatus");
    EXPECT_TRUE(waitForItem("successImage"));
}

TEST_F(FeedbackWindowFixture, OutdatedAppOffersCheckForUpdates) {
    // The minimum 9.0 is above the app's 2.3.4, so the window shows the failure screen in place of
    // the form.
    server.reply("/v1/config", {.body = configJSON("[]", "9.0")});
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(waitForContent("failure"));
    auto* text = waitForItem("failureText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString().toStdString(), Model::Failure::outdatedApp().message);
    WexTesting::click(waitForItem("checkForUpdatesButton"));
    EXPECT_EQ(updateChecks, 1);
    // Asking for updates calls its own callback and leaves the window open; closing is left to
    // Done.
    EXPECT_TRUE(window->view().isVisible());
    EXPECT_TRUE(barShows("Done", true));
}

// A refused file reaches the user through the window's alert presenter.
TEST_F(FeedbackWindowFixture, RefusedFileIsReportedInAnAlert) {
    server.reply("/v1/config", {.body = configJSON()});
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(waitForContent("form"));
    const auto file = folder.path() / "large.mov";
    // 5000 bytes exceed the maxAttachmentSize of 4096 in configJSON, so the file is turned down
    // when it is added, before any submission.
    std::ofstream(file) << std::string(5000, 'm');
    panelAnswers.push_back({file.string()});
    WexTesting::click(waitForItem("addAttachmentButton"));
    ASSERT_EQ(alerts->presented().size(), 1u);
    EXPECT_EQ(alerts->presented()[0].messageText, "Error Adding Attachment");
    // rfind with position 0 tests for a prefix, so the rest of the sentence may vary; on a
    // mismatch the full text is printed.
    EXPECT_EQ(alerts->presented()[0].informativeText.rfind("That file is too large", 0), 0u)
        << alerts->presented()[0].informativeText;
    EXPECT_EQ(alerts->presented()[0].buttons, std::vector<std::string>{"OK"});
    // A refused file must leave no entry behind in the model.
    EXPECT_TRUE(model->customAttachments().value().empty());
}

// The beta train's invitation fetch runs off the main thread and stores its
// answer (none) in the model; other trains never write it.
TEST_F(FeedbackWindowFixture, InvitationFetchedOnTheBetaTrainOnly) {
    server.reply("/v1/config", {.body = configJSON()});
    // Atomic because the fetch runs on another thread on the beta train while the test reads the
    // values on the main one.
    std::atomic<int> fetches{0};
    std::atomic<bool> offMain{false};
    const auto fetch = [&](std::function<void(std::optional<TellkitCore::BetaSlackInfo>)> done) {
        ++fetches;
        // The application object lives on the main thread, so its thread is what the current one
        // is compared with.
        offMain = QThread::currentThread() != QCoreApplication::instance()->thread();
        done(TellkitCore::BetaSlackInfo(true, TellkitCore::URL{"https://chat.example.com/j"}, "Join", "Hi"));
    };
    ASSERT_NE(open(26, {.train = WexFoundation::ReleaseTrain::release, .fetchBetaSlackInfo = fetch}), nullptr);
    ASSERT_TRUE(waitForContent("form"));
    // Checked once the form is up, after the window has been opened and the configuration loaded.
    EXPECT_EQ(fetches, 0);
    EXPECT_FALSE(model->slack().value());

    // The second open() makes a new model, so its invitation starts out empty. The fetch counter
    // is kept, so a count of 1 at the end also covers the release run.
    ASSERT_NE(open(26, {.train = WexFoundation::ReleaseTrain::beta, .fetchBetaSlackInfo = fetch}), nullptr);
    ASSERT_TRUE(WexTesting::waitFor([&] { return model->slack().value().has_value(); }));
    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(offMain);
}

} // namespace
} // namespace TellkitUITesting
