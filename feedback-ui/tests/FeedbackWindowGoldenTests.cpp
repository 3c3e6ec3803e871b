// The feedback window's screens as pictures, in the glass looks (26) and the
// older ones (14): the form, the known issues, the diagnosis, the thanks with
// the invitation button, a failure.

#include "FeedbackWindowFixture.hpp"

#include "testing/ui/GoldenImage.hpp"

namespace TellkitUITesting {
namespace {

// The parameter is the major system version. It goes both to open() and into the picture's name,
// so the form gives "feedback-form-26" and "feedback-form-14".
struct GoldenFixture : FeedbackWindowFixture, ::testing::WithParamInterface<int> {
    std::string name(const std::string& screen) const { return "feedback-" + screen + "-" + std::to_string(GetParam()); }
    void expectScreen(const std::string& screen) {
        // Layout and pictures settle before the grab.
        ASSERT_TRUE(WexTesting::waitFor([&] { return window->view().isExposed(); }));
        QImage image;
        // A grab can come back null, so it is repeated until there is a picture to compare.
        ASSERT_TRUE(WexTesting::waitFor([&] {
            image = window->view().grabWindow();
            return !image.isNull();
        }));
        // A fixed pixel format keeps the comparison independent of the format the grab happens to
        // deliver.
        WexTesting::expectMatchesGolden(image.convertToFormat(QImage::Format_ARGB32), name(screen));
    }
    // Index 1 picks the reason that requires crash logs and a frequency, so the submission passes
    // through the diagnosis steps and Submit needs the second picker too.
    void fillAndSubmit() {
        pick("reasonPicker", 1);
        pick("frequencyPicker", 0);
        type("subjectField", "Sound");
        QMetaObject::invokeMethod(item("detailsEditor"), "textChange", Q_ARG(QString, "No sound at all here."));
        ASSERT_TRUE(barShows("Submit", true));
        WexTesting::click(barButton());
    }
};

TEST_P(GoldenFixture, FormAndKnownIssues) {
    server.reply("/v1/config", {.body = configJSON(R"([{"id":"k1","message":"Sound drops after sleep."}])")});
    ASSERT_NE(open(GetParam()), nullptr);
    ASSERT_TRUE(waitForContent("knownIssues"));
    expectScreen("known-issues");
    WexTesting::click(barButton());
    ASSERT_TRUE(waitForContent("form"));
    // This reason brings up the frequency picker for the picture, while Submit stays disabled
    // because the draft is not filled in.
    pick("reasonPicker", 1);
    ASSERT_NE(waitForItem("frequencyPicker"), nullptr);
    ASSERT_TRUE(barShows("Submit", false));
    expectScreen("form");
}

TEST_P(GoldenFixture, DiagnosisAndThanks) {
    // Added before open(), which hands the steps to the model.
    steps.push_back(TellkitCore::DiagnosisStepType::of<ListeningStep>());
    server.reply("/v1/config", {.body = configJSON()});
    server.reply("/v1/attachments", {.body = R"({"localId":"x","attachmentId":"A-1","name":"n"})"});
    server.reply("/v1/reports", {.body = R"({"id":"RPT-7"})"});
    ASSERT_NE(open(GetParam(), {.train = WexFoundation::ReleaseTrain::release}), nullptr);
    ASSERT_TRUE(waitForContent("form"));
    // Set by hand because the release train does not fetch an invitation.
    model->setSlack(TellkitCore::BetaSlackInfo(true, TellkitCore::URL{"https://chat.example.com/j"}, "Join", "Hi"));
    fillAndSubmit();
    ASSERT_NE(waitForItem("instructions"), nullptr);
    // Row 0 is the instant step. Its checkmark is awaited so that the picture always shows one
    // finished step beside the one still listening.
    ASSERT_TRUE(WexTesting::waitFor([&] {
        return window->adapter().value("diagnosticRows").toList().value(0).toMap().value("glyph") == "checkmark-small";
    }));
    expectScreen("diagnosis");
    // Stopping hands over the recorded data, which lets the submission go on to the uploads and
    // the report.
    WexTesting::click(waitForItem("stopButton"));
    ASSERT_NE(waitForItem("invitationButton"), nullptr);
    ASSERT_TRUE(barShows("Done", true));
    expectScreen("submitted");
}

TEST_P(GoldenFixture, Failed) {
    server.reply("/v1/config", {.body = configJSON()});
    server.reply("/v1/attachments", {.body = R"({"localId":"x","attachmentId":"A-1","name":"n"})"});
    // Configuration and attachments succeed, so the failure comes from sending the report itself.
    server.reply("/v1/reports", {.status = 503});
    ASSERT_NE(open(GetParam()), nullptr);
    ASSERT_TRUE(waitForContent("form"));
    fillAndSubmit();
    ASSERT_NE(waitForItem("tryAgainButton"), nullptr);
    ASSERT_TRUE(barShows("Done", true));
    expectScreen("failed");
}

INSTANTIATE_TEST_SUITE_P(Looks, GoldenFixture, ::testing::Values(26, 14));

} // namespace
} // namespace TellkitUITesting
