// The feedback window's choices made by rule, without Qt: the content, the
// bottom bar's button, the attachment rows, the status content and the
// once-only invitation.

#include "feedback-ui/Form/AttachmentRows.hpp"
#include "feedback-ui/Form/BetaSlackInvitationPopUp.hpp"
#include "feedback-ui/Form/FeedbackBottomBarButton.hpp"
#include "feedback-ui/Form/FeedbackFormContent.hpp"
#include "feedback-ui/Form/SubmissionStatusContent.hpp"

#include "platform/defaults/Defaults.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using namespace TellkitUI;
using TellkitCore::BetaSlackInfo;
using TellkitCore::ReportAttachment;
using TellkitCore::URL;
using Model = TellkitCore::FeedbackFormViewModel;
using State = Model::State;
using Failure = Model::Failure;
using WexFoundation::ReleaseTrain;
using Kind = FeedbackFormContent::Kind;

// Enabled unless told otherwise; the disabled form is needed to show that having an invitation is
// not enough to pop it up.
BetaSlackInfo invitation(bool enabled = true) {
    return BetaSlackInfo(enabled, URL{"https://chat.example.com/join"}, "Join", "Talk to us");
}

// Splits a path the way the attachment wants it: the name follows the last slash and is cut at its
// first dot. "/home/u/a b.png" gives "a b" and "png"; a name with two dots, such as "x.tar.gz",
// would give "x" and "tar.gz".
ReportAttachment fileAttachment(const std::string& path) {
    const auto name = path.substr(path.rfind('/') + 1);
    return ReportAttachment(name.substr(0, name.find('.')), ReportAttachment::Contents::file(URL::fileURL(path)),
                            name.substr(name.find('.') + 1));
}

TEST(FeedbackFormContent, FollowsStateAndData) {
    // After the state, the three input flags say whether the configuration has arrived, whether
    // known issues are to be shown and whether a submission was begun. The last part of the
    // expected value is set only for an outdated application.
    struct Case {
        const char* name;
        FeedbackFormContent::Inputs inputs;
        FeedbackFormContent expected;
    };
    // A begun submission outranks the rest. "retry passes idle" has known issues and an idle
    // state, yet must stay on the status so that a retry does not flash the form. A failure fills
    // the window only when it came before any submission.
    const Case cases[] = {
        {"configuration not arrived", {State::idle(), false, false, false}, {Kind::preparing, "", false}},
        {"load failed", {State::failed(Failure::generic("No network <b>")), false, false, false},
         {Kind::failure, "No network <b>", false}},
        {"blocked", {State::failed(Failure::osBlocked("Blocked build")), false, false, false},
         {Kind::failure, "Blocked build", false}},
        {"outdated", {State::failed(Failure::outdatedApp()), false, false, false},
         {Kind::failure, Failure::outdatedApp().message, true}},
        {"known issues", {State::idle(), true, true, false}, {Kind::knownIssues, "", false}},
        {"form", {State::idle(), true, false, false}, {Kind::form, "", false}},
        {"submitting", {State::diagnosis(), true, false, true}, {Kind::submissionStatus, "", false}},
        {"failed after submit", {State::failed(Failure::generic("x")), true, false, true}, {Kind::submissionStatus, "", false}},
        {"retry passes idle", {State::idle(), true, true, true}, {Kind::submissionStatus, "", false}},
    };
    for (const auto& c : cases) EXPECT_EQ(FeedbackFormContent::choose(c.inputs), c.expected) << c.name;
}

TEST(FeedbackFormContent, ReasonThreeNeverCarriesTheInvitation) {
    TellkitCore::Feedback::Reason reason;
    // The id comes from the constant the rule itself uses, so the test follows it. Id 4 stands for
    // an ordinary reason that lets the invitation through, and a missing invitation stays missing
    // for it.
    reason.id = kReasonWithoutInvitation;
    EXPECT_FALSE(invitationForStatus(reason, invitation()).has_value());
    reason.id = 4;
    EXPECT_EQ(invitationForStatus(reason, invitation()), invitation());
    EXPECT_FALSE(invitationForStatus(reason, std::nullopt).has_value());
}

TEST(FeedbackBottomBarButton, FollowsTheRulesInOrder) {
    using Action = FeedbackBottomBarButton::Action;
    using C = State::Case;
    // After the state's case come three flags: the draft is valid, the known issues were
    // acknowledged, and there are known issues. No value as the expected result means that the bar
    // shows no button.
    struct Case {
        const char* name;
        FeedbackBottomBarButton::Inputs inputs;
        std::optional<FeedbackBottomBarButton> expected;
    };
    // The state is looked at first: failed gives "Done" and loading gives no button, even with
    // unacknowledged known issues. "Continue" is enabled although the draft is invalid, because
    // nothing has been filled in yet. Once acknowledged, the button is "Submit" again and depends
    // on the draft.
    const Case cases[] = {
        {"invalid draft", {C::idle, false, false, false}, FeedbackBottomBarButton{"Submit", Action::submit, false}},
        {"valid draft", {C::idle, true, false, false}, FeedbackBottomBarButton{"Submit", Action::submit, true}},
        {"known issues", {C::idle, false, false, true},
         FeedbackBottomBarButton{"Continue", Action::acknowledgeKnownIssues, true}},
        {"acknowledged", {C::idle, false, true, true}, FeedbackBottomBarButton{"Submit", Action::submit, false}},
        {"failed with known issues", {C::failed, false, false, true}, FeedbackBottomBarButton{"Done", Action::close, true}},
        {"submitted", {C::submitted, false, true, false}, FeedbackBottomBarButton{"Done", Action::close, true}},
        {"diagnosis", {C::diagnosis, true, true, false}, std::nullopt},
        {"loading", {C::loading, false, false, true}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FeedbackBottomBarButton::forModel(c.inputs), c.expected) << c.name;
}

TEST(AttachmentRows, DiagnosticsFirstThenFilesElseTheHint) {
    const auto a = fileAttachment("/home/u/a b.png");
    const auto b = fileAttachment("/home/u/log.txt");
    const auto diagnostics = ReportAttachmentItem::diagnostics();
    struct Case {
        const char* name;
        // The trailing underscore is needed because requires is a keyword since C++20.
        bool requires_;
        bool optIn;
        std::vector<ReportAttachment> files;
        AttachmentRows expected;
    };
    // The diagnostics row needs both flags: being required and being opted in. The hint depends on
    // the user's files alone, so it stays beside a diagnostics row and goes with the first file.
    // Files keep the order given, here b before a, and are not sorted.
    const Case cases[] = {
        {"nothing required", false, true, {}, {{}, true}},
        {"required, opted out", true, false, {}, {{}, true}},
        {"diagnostics and hint", true, true, {}, {{diagnostics}, true}},
        {"one file", false, true, {a}, {{ReportAttachmentItem::custom(a)}, false}},
        {"two files after diagnostics", true, true, {b, a},
         {{diagnostics, ReportAttachmentItem::custom(b), ReportAttachmentItem::custom(a)}, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(AttachmentRows::make(c.requires_, c.optIn, c.files), c.expected) << c.name;
}

TEST(AttachmentRows, BytesGetNoRowAndStopNothing) {
    // An attachment made from bytes has no path that a row could show or reveal. Alone, it leaves
    // the hint on as if there were no file; in front of a real file, it must not keep that file
    // from getting its row.
    const ReportAttachment bytes("dump", ReportAttachment::Contents::payload({1, 2}), "bin");
    EXPECT_EQ(AttachmentRows::make(false, true, {bytes}), (AttachmentRows{{}, true}));
    const auto file = fileAttachment("/tmp/x.txt");
    EXPECT_EQ(AttachmentRows::make(false, true, {bytes, file}), (AttachmentRows{{ReportAttachmentItem::custom(file)}, false}));
}

TEST(ReportAttachmentItem, NamesAndPaths) {
    // The "./" in the path disappears, while "%1" and "<i>" stay as written: they are neither
    // decoded as an escape nor read as markup. The name is put together again from its base and
    // its extension.
    const auto item = ReportAttachmentItem::custom(fileAttachment("/home/u/./shots/Screen %1 <i>.png"));
    EXPECT_EQ(item.name(), "Screen %1 <i>.png");
    EXPECT_EQ(item.filePath(), "/home/u/shots/Screen %1 <i>.png");
    EXPECT_EQ(ReportAttachmentItem::diagnostics().name(), "Wexlo Diagnostics");
    // The diagnostics item stands for no single file, so it has no path to reveal.
    EXPECT_FALSE(ReportAttachmentItem::diagnostics().filePath());
}

TEST(SubmissionStatusContent, ByState) {
    using K = SubmissionStatusContent::Kind;
    // The same list is passed for each state, but only submitted may carry it on; in the other
    // cases it would name files as unsent too early.
    const std::vector<std::string> unsent{"big"};
    struct Case {
        const char* name;
        State state;
        SubmissionStatusContent expected;
    };
    // Idle counts as progress, so the moment before loading starts shows no gap. A failure puts
    // its own message in place of the progress text that was passed in.
    const Case cases[] = {
        {"idle shows progress", State::idle(), {K::progress, "Uploading Attachments", {}}},
        {"loading", State::loading(), {K::progress, "Uploading Attachments", {}}},
        {"diagnosis", State::diagnosis(), {K::diagnosis, "Uploading Attachments", {}}},
        {"submitted names the unsent", State::submitted(), {K::submitted, "Uploading Attachments", unsent}},
        {"failed reads the failure", State::failed(Failure::generic("Server said <no>")), {K::failed, "Server said <no>", {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SubmissionStatusContent::of(c.state, "Uploading Attachments", unsent), c.expected) << c.name;
}

// A step that does nothing and never calls its Completion. The row's content therefore has to
// follow from the state given to the DiagnosisItem, not from this step.
class FixedStep : public TellkitCore::DiagnosisStep {
public:
    bool isRunning() const override { return false; }
    void run(const TellkitCore::Feedback&, Completion) override {}
};

TEST(DiagnosticRowContent, GlyphStopAndInstructionsWhileRunning) {
    using G = DiagnosticRowContent::Glyph;
    using ItemState = TellkitCore::DiagnosisItem::State;
    TellkitCore::DiagnosisStepType type;
    type.fileName = "step";
    const auto step = std::make_shared<FixedStep>();
    // Builds an item with or without a stop function and instructions. An empty std::function
    // means that it cannot be stopped; no value means that there is nothing to tell the user.
    const auto item = [&](ItemState state, bool stoppable, bool instructions) {
        return TellkitCore::DiagnosisItem(type, step, "Step", state,
                                          instructions ? std::optional<std::string>("Press the button") : std::nullopt,
                                          stoppable ? std::function<void()>([] {}) : std::function<void()>());
    };
    // Both extras are shown while the step runs, provided the item has them. The idle, finished
    // and failed items below have them too, yet must show neither.
    EXPECT_EQ(DiagnosticRowContent::of(item(ItemState::running(), true, true)), (DiagnosticRowContent{G::spinner, true, true}));
    EXPECT_EQ(DiagnosticRowContent::of(item(ItemState::running(), false, false)), (DiagnosticRowContent{G::spinner, false, false}));
    EXPECT_EQ(DiagnosticRowContent::of(item(ItemState::idle(), true, true)), (DiagnosticRowContent{G::idleCircle, false, false}));
    EXPECT_EQ(DiagnosticRowContent::of(item(ItemState::finished({}), true, true)), (DiagnosticRowContent{G::checkmark, false, false}));
    EXPECT_EQ(DiagnosticRowContent::of(item(ItemState::failed(), true, true)), (DiagnosticRowContent{G::error, false, false}));
    // The name is a C string, so its text is compared; EXPECT_EQ would compare the pointers.
    EXPECT_STREQ(artworkName(G::checkmark), "checkmark-small");
}

class BetaSlackInvitationPopUpTest : public ::testing::Test {
protected:
    // Opens the same group in the same folder each time, so a flag written through one suite can
    // be read through the next.
    std::shared_ptr<platform::defaults::Defaults> openSuite() { return platform::defaults::Defaults::open("group", folder.path()); }
    WexTesting::TemporaryFolder folder;
};

TEST_F(BetaSlackInvitationPopUpTest, ChecksFlagTrainInvitationAndEnabled) {
    struct Case {
        const char* name;
        bool seen;
        ReleaseTrain train;
        std::optional<BetaSlackInfo> slack;
        bool popsUp;
    };
    // The first case meets all four conditions and each later one breaks a single condition, so a
    // failure points to the check that is wrong.
    const Case cases[] = {
        {"all hold", false, ReleaseTrain::beta, invitation(), true},
        {"seen", true, ReleaseTrain::beta, invitation(), false},
        {"release train", false, ReleaseTrain::release, invitation(), false},
        {"no invitation", false, ReleaseTrain::beta, std::nullopt, false},
        {"disabled", false, ReleaseTrain::beta, invitation(false), false},
    };
    for (const auto& c : cases) {
        auto suite = openSuite();
        // The cases share one folder, and the first leaves the flag set. Without clearing it, the
        // later cases would be refused for having been seen and would not test their own
        // condition.
        suite->removeValue(BetaSlackInvitationPopUp::kSeenKey);
        if (c.seen) suite->setValue(true, BetaSlackInvitationPopUp::kSeenKey);
        BetaSlackInvitationPopUp popUp(*suite);
        EXPECT_EQ(popUp.claim(c.train, c.slack), c.popsUp) << c.name;
        // The flag is set exactly when the invitation popped up (or was set before).
        EXPECT_EQ(popUp.hasSeen(), c.seen || c.popsUp) << c.name;
        // No case may succeed twice: after a success the flag is set, and in the other cases the
        // condition that failed still fails.
        EXPECT_FALSE(popUp.claim(c.train, c.slack)) << c.name << ": a second time";
    }
}

// Several processes reaching the thanks at once: exactly one pops the
// invitation up, and this process then reads the flag they wrote.
TEST_F(BetaSlackInvitationPopUpTest, OnceAmongProcesses) {
    // The pipe is a starting gate. Nothing is ever written to it; the children wait in read until
    // its write end is closed everywhere.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int index = 0; index < 4; ++index) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            char byte = 0;
            // A read of 0 bytes means end of file, which comes once no process holds the write
            // end. That is why each child first closes its own copy, and why the parent's close
            // releases them together.
            const bool released = ::read(gate[0], &byte, 1) == 0;
            // Opened after the fork, so each child has a suite of its own. They can agree only
            // through what is stored in the folder, as separate applications would.
            auto suite = platform::defaults::Defaults::open("group", folder.path());
            // The child leaves with _exit, so it neither returns into the test runner nor runs the
            // fixture's destructors; the shared folder is left to the parent. Exit code 0 stands
            // for a successful claim and 1 for a refused one.
            BetaSlackInvitationPopUp popUp(*suite);
            ::_exit(released && popUp.claim(ReleaseTrain::beta, invitation()) ? 0 : 1);
        }
        // Only the parent gets here, as each child has left inside the branch above.
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]); // every child starts at once
    int claimed = 0;
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child that crashed has no valid exit code. It must fail the test and not pass for one
        // whose claim was refused.
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 0) ++claimed;
    }
    // None would mean that the invitation was lost, and two or more that reading and setting the
    // flag were not one step.
    EXPECT_EQ(claimed, 1);
    // Opened after all children have ended, so the parent reads what the winner stored and its own
    // claim must be refused.
    auto suite = openSuite();
    BetaSlackInvitationPopUp popUp(*suite);
    EXPECT_TRUE(popUp.hasSeen());
    EXPECT_FALSE(popUp.claim(ReleaseTrain::beta, invitation()));
}

} // namespace
