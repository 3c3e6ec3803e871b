/*
 * Clicks through the real dialogs one at a time and checks their texts, the URLs they open and the
 * reply each gives on closing, then tests the key parser and the default build's update centre.
 * The dialog tests share a fixture whose fake opener records URLs in place of a desktop. Each
 * shows a dialog, takes it from currentDialog(), clicks a button by its object name and waits for
 * the callback, since replies arrive through the main queue and not within the click.
 */
#include "Wexlo/SoftwareUpdate/Qt/UpdateDialogs.hpp"
#include "Wexlo/SoftwareUpdate/SoftwareUpdateSetup.hpp"

#include "software-update/NullUpdateBackend.hpp"
#include "software-update/UpdateBuildSettings.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include "testing/TemporaryFolder.hpp"
#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using WexSoftwareUpdate::AppcastItem;

namespace {

// A missing label gives an empty string, so a check for some text fails without a crash, while a
// check that text is absent would pass. Pair each absence check with one for text that must be
// there.
QString textOf(QDialog* dialog, const char* name) {
    auto* label = WexTesting::find<QLabel>(dialog, name);
    return label ? label->text() : QString();
}

class UpdateDialogsTest : public ::testing::Test {
protected:
    // Declared before the dialogs, whose opener writes into it through `this`: members are
    // destroyed in reverse order, so the list outlives the dialogs.
    std::vector<std::string> opened;
    Wexlo::UpdateDialogs dialogs{[this](std::string_view url) {
                                     opened.emplace_back(url);
                                     return true;
                                 },
                                 "1.0.0"};
};

// The offer shows no version text of the feed (unverified until the file's
// signature is), only this build's; the notes link and the choice.
TEST_F(UpdateDialogsTest, TheOfferShowsNoUnverifiedVersionAndRepliesWithTheChoice) {
    const AppcastItem item{.buildNumber = 2, .displayVersion = "2.0 <b>bold</b>",
                           .releaseNotesURL = "https://notes.example.org/2.0"};
    // Both rounds use the same dialogs object, so the second also shows that a closed offer leaves
    // room for a new one.
    for (const auto& [button, download] : {std::pair{"downloadButton", true}, std::pair{"notNowButton", false}}) {
        SCOPED_TRACE(button);
        // Optional, so that "no reply yet" differs from a reply of false, which is what "Not Now"
        // gives.
        std::optional<bool> reply;
        dialogs.showUpdateFound(item, [&](bool choice) { reply = choice; });
        QDialog* dialog = dialogs.currentDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(WexTesting::waitFor([&] { return dialog->isVisible(); }));
        EXPECT_EQ(textOf(dialog, "updateTitle"), "A new version of Wexlo is available");
        EXPECT_TRUE(textOf(dialog, "updateText").contains("A newer Wexlo is available; you have 1.0.0."));
        EXPECT_FALSE(textOf(dialog, "updateText").contains("2.0")) << "the feed's version is not verified yet";
        WexTesting::expectPlainTextOnly(dialog);
        if (download) {
            // The picture needs a visible dialog, hence the wait above. The notes link is clicked
            // in this round alone, so `opened` holds exactly one URL, and the offer must stay up
            // afterwards because its Download button is clicked next.
            WexTesting::expectMatchesGolden(dialog->grab().toImage(), "update-found");
            WexTesting::click(WexTesting::find<QPushButton>(dialog, "releaseNotesButton"));
            EXPECT_EQ(opened, std::vector<std::string>{"https://notes.example.org/2.0"});
        }
        WexTesting::click(WexTesting::find<QPushButton>(dialog, button));
        ASSERT_TRUE(WexTesting::waitFor([&] { return reply.has_value(); }));
        EXPECT_EQ(*reply, download);
        // By the time the reply is seen the dialog must be gone, so that whoever receives the
        // reply can show the next one.
        EXPECT_EQ(dialogs.currentDialog(), nullptr);
    }
}

TEST_F(UpdateDialogsTest, ShowInFolderOpensTheDownloadsFolder) {
    bool closed = false;
    dialogs.showDownloaded({.displayVersion = "2.0"}, "/home/user/Downloads/Wexlo-2.0.tar.gz", [&] { closed = true; });
    QDialog* dialog = dialogs.currentDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(textOf(dialog, "updateTitle"), "Wexlo 2.0 is downloaded");
    WexTesting::click(WexTesting::find<QPushButton>(dialog, "showInFolderButton"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return closed; }));
    EXPECT_EQ(opened, std::vector<std::string>{"file:///home/user/Downloads"});
}

TEST_F(UpdateDialogsTest, FailuresAndTheUpToDateNoteCloseWithOK) {
    for (const bool failure : {true, false}) {
        bool closed = false;
        if (failure) {
            dialogs.showFailure(WexSoftwareUpdate::UpdateFailureDomain::error(
                                    WexSoftwareUpdate::UpdateFailureDomain::Code::notVerified,
                                    "The downloaded update could not be verified and was deleted."),
                                [&] { closed = true; });
        } else {
            dialogs.showUpToDate([&] { closed = true; });
        }
        QDialog* dialog = dialogs.currentDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(textOf(dialog, "updateTitle"), failure ? "Update failed" : "You're up to date!");
        WexTesting::click(WexTesting::find<QPushButton>(dialog, "okButton"));
        ASSERT_TRUE(WexTesting::waitFor([&] { return closed; }));
    }
    // Neither note may open a link or folder when its OK is clicked.
    EXPECT_TRUE(opened.empty());
}

TEST(SoftwareUpdateSetup, ReadsOnlyARawKeyOf64HexDigits) {
    const std::string good(64, 'a');
    EXPECT_EQ(Wexlo::updatePublicKey(good), std::vector<std::uint8_t>(32, 0xaa));
    // Each text breaks one rule: 63 digits are too few, 66 would make 33 whole bytes, "zz" brings
    // the length to 64 but is not hex, and the last is empty.
    for (const std::string& bad : {std::string(63, 'a'), std::string(66, 'a'), std::string(62, 'a') + "zz", std::string()}) {
        EXPECT_EQ(Wexlo::updatePublicKey(bad), std::nullopt) << bad;
    }
}

// The default build (distribution packages) makes the null backend: a user
// check says where updates come from and ends its session.
TEST(SoftwareUpdateSetup, TheDefaultBuildAnswersAUserCheckWithTheDistributionNote) {
    if (wexlo::build::appcastUpdateBackend) GTEST_SKIP() << "this tree is configured with the appcast backend";
    WexTesting::TemporaryFolder folder;
    auto alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    // Both defaults suites live in the temporary folder, so the test leaves the user's own
    // settings alone.
    const auto center = Wexlo::makeSoftwareUpdateCenter(
        {.alerts = alerts,
         .openURL = [](std::string_view) { return true; },
         .isAnalyticsEnabled = [] { return false; },
         .standardDefaults = platform::defaults::Defaults::open("standard", folder.path()),
         .groupDefaults = platform::defaults::Defaults::open("group", folder.path())});
    bool dismissed = false;
    platform::dispatch::postToMain([&] { center->checkForUpdates(std::any(), [&] { dismissed = true; }); });
    ASSERT_TRUE(WexTesting::waitFor([&] { return alerts->presented().size() == 1; }));
    EXPECT_EQ(alerts->presented()[0].messageText, WexSoftwareUpdate::NullUpdateBackend::distributionUpdatesMessage());
    // The alert has to be answered before the wait below: the session's end is expected after the
    // answer, not when the alert appears.
    alerts->answer(0);
    EXPECT_TRUE(WexTesting::waitFor([&] { return dismissed; }));
}

} // namespace
