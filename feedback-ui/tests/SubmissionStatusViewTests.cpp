// The submission status in the feedback window: a step the user ends with
// "Done", the thanks with the invitation (popping up by itself once on the
// beta train), and no invitation for reason 3.

#include "FeedbackWindowFixture.hpp"

#include "feedback-ui/Form/BetaSlackInvitationPopUp.hpp"

#include <QPointer>

namespace TellkitUITesting {
namespace {

const auto invitationFetch = [](std::function<void(std::optional<TellkitCore::BetaSlackInfo>)> done) {
    done(TellkitCore::BetaSlackInfo(true, TellkitCore::URL{"https://chat.example.com/join"}, "Join <us>", "Talk %1"));
};

struct StatusFixture : FeedbackWindowFixture {
    void serve() {
        server.reply("/v1/config", {.body = configJSON()});
        server.reply("/v1/attachments", {.body = R"({"localId":"x","attachmentId":"A-1","name":"n"})"});
        server.reply("/v1/reports", {.body = R"({"id":"RPT-7"})"});
    }
    // Fills a valid draft for the reason at `reasonIndex` and submits it.
    void submitWith(int reasonIndex) {
        ASSERT_TRUE(waitForContent("form"));
        pick("reasonPicker", reasonIndex);
        if (reasonIndex == 1) pick("frequencyPicker", 0);
        type("subjectField", "Sound");
        QMetaObject::invokeMethod(item("detailsEditor"), "textChange", Q_ARG(QString, "No sound at all here."));
        ASSERT_TRUE(barShows("Submit", true));
        WexTesting::click(barButton());
    }
    bool submitted() {
        return WexTesting::waitFor([&] { return model->state().value() == Model::State::submitted(); });
    }
    bool sheetShown() {
        auto* sheet = WexTesting::findByName(root(), "invitationSheet");
        return sheet && sheet->property("visible").toBool();
    }
};

TEST_F(StatusFixture, RunningStepShowsDoneAndInstructionsUntilStopped) {
    steps.push_back(TellkitCore::DiagnosisStepType::of<ListeningStep>());
    serve();
    ASSERT_NE(open(), nullptr);
    submitWith(1);
    QPointer<QQuickItem> stop = waitForItem("stopButton");
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(barButton()->isVisible());
    auto* instructions = waitForItem("instructions");
    ASSERT_NE(instructions, nullptr);
    EXPECT_EQ(instructions->property("text").toString(), "Play a sound <now>, then press Done.");
    EXPECT_LE(instructions->width(), 240);
    // The step that needs no stop shows its checkmark and no "Done".
    const auto row = [&](int index) { return window->adapter().value("diagnosticRows").toList().value(index).toMap(); };
    ASSERT_TRUE(WexTesting::waitFor([&] { return row(0).value("glyph").toString() == "checkmark-small"; }));
    EXPECT_FALSE(row(0).value("showsStop").toBool());
    EXPECT_TRUE(row(1).value("spinner").toBool());

    // The other step's change updated the rows in place: the same button.
    ASSERT_TRUE(stop);
    EXPECT_EQ(waitForItem("stopButton"), stop.data());
    WexTesting::click(stop);
    ASSERT_TRUE(submitted());
    EXPECT_TRUE(barShows("Done", true));
}

TEST_F(StatusFixture, InvitationPopsUpOnceOnTheBetaTrain) {
    serve();
    ASSERT_NE(open(26, {.train = WexFoundation::ReleaseTrain::beta, .fetchBetaSlackInfo = invitationFetch}), nullptr);
    submitWith(0);
    ASSERT_TRUE(submitted());
    ASSERT_TRUE(WexTesting::waitFor([&] { return sheetShown(); }));
    EXPECT_TRUE(TellkitUI::BetaSlackInvitationPopUp(*groupSuite).hasSeen());
    QMetaObject::invokeMethod(WexTesting::findByName(root(), "invitationSheet"), "close");
    ASSERT_TRUE(WexTesting::waitFor([&] { return !sheetShown(); }));

    // Another report in a new window: the button, but no sheet by itself.
    ASSERT_NE(open(26, {.train = WexFoundation::ReleaseTrain::beta, .fetchBetaSlackInfo = invitationFetch}), nullptr);
    submitWith(0);
    ASSERT_TRUE(submitted());
    auto* button = waitForItem("invitationButton");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(sheetShown());
    WexTesting::click(button);
    EXPECT_TRUE(WexTesting::waitFor([&] { return sheetShown(); }));
}

TEST_F(StatusFixture, ReleaseTrainShowsTheButtonOnlyAndReasonThreeNothing) {
    serve();
    // The model already holds an invitation (a host may have set it).
    ASSERT_NE(open(26, {.train = WexFoundation::ReleaseTrain::release}), nullptr);
    model->setSlack(TellkitCore::BetaSlackInfo(true, TellkitCore::URL{"https://chat.example.com/j"}, "Join", "Hi"));
    submitWith(0);
    ASSERT_TRUE(submitted());
    ASSERT_NE(waitForItem("invitationButton"), nullptr);
    EXPECT_FALSE(sheetShown());
    EXPECT_FALSE(TellkitUI::BetaSlackInvitationPopUp(*groupSuite).hasSeen());

    ASSERT_NE(open(26, {.train = WexFoundation::ReleaseTrain::beta, .fetchBetaSlackInfo = invitationFetch}), nullptr);
    ASSERT_TRUE(WexTesting::waitFor([&] { return model->slack().value().has_value(); }));
    submitWith(2);  // "Idea", id 3
    ASSERT_TRUE(submitted());
    auto* button = item("invitationButton");
    EXPECT_TRUE(button == nullptr || !button->isVisible());
    EXPECT_FALSE(sheetShown());
    EXPECT_FALSE(TellkitUI::BetaSlackInvitationPopUp(*groupSuite).hasSeen());
}

} // namespace
} // namespace TellkitUITesting
