/*
 * Checks the beta invitation in its modal sheet and the small button that leads to it. The sheet
 * tests load one QML scene, optionally replace its info map, give the invitation the focus and
 * then press Return or click. What was opened is read from the scene's workspace, which records
 * URLs, and whether the sheet stayed is read from the popup. The button is tested in a scene of
 * its own that counts calls of its action.
 */
#include "TellkitScene.hpp"

#include "testing/ui/GoldenImage.hpp"

#include <QTest>

namespace TellkitUI {
namespace {

using TellkitUITesting::TellkitScene;

// The invitation in a modal sheet, as the submission status presents it.
const QByteArray sheetScene = R"(
import QtQuick
import QtQuick.Controls
import Wexlo.Ui
import TellkitUI
Rectangle {
    id: root
    property var info: ({ enabled: true, url: "https://chat.example.org/join/beta",
                          title: "Join the Beta Community",
                          message: "Talk to the team and other testers about new builds, report quirks early and hear about fixes first." })
    color: Theme.windowBackground
    Popup {
        id: sheet
        objectName: "sheet"
        modal: true
        visible: true
        x: 0; y: 0; width: root.width; height: root.height
        padding: 0
        background: Rectangle { color: Theme.windowBackground }
        contentItem: BetaSlackInvitationView {
            objectName: "invitation"
            info: root.info
            onDismiss: sheet.close()
        }
    }
}
)";

// Items are searched for from the sheet and not from the root, so showSheet has to run first. It
// asserts at each step and fills root and sheet for the test.
struct InvitationFixture : ::testing::Test {
    TellkitScene scene;
    QQuickItem* root = nullptr;
    QObject* sheet = nullptr;

    void showSheet(const QVariantMap& info = {}) {
        root = scene.show(sheetScene, {380, 400});
        ASSERT_TRUE(root);
        // An empty map keeps the info written in the scene. A given map replaces it as a whole, so
        // it must name each field the test relies on.
        if (!info.isEmpty()) root->setProperty("info", info);
        sheet = WexTesting::findByName(root, "sheet");
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(WexTesting::waitFor([&] { return sheet->property("opened").toBool(); }));
        auto* invitation = WexTesting::find<QQuickItem>(root, "invitation");
        ASSERT_TRUE(invitation);
        // Return is delivered to the item with the focus. Without this step the key presses in the
        // tests might not reach the invitation.
        invitation->forceActiveFocus();
    }
    QQuickItem* item(const char* name) { return WexTesting::find<QQuickItem>(sheet, name); }
};

TEST_F(InvitationFixture, TheSheetWithTheFallbackArtwork) {
    // No chat application is installed: the framework's own artwork shows.
    showSheet();
    // The sheet is drawn over the window's content: the picture is the window's.
    WexTesting::expectMatchesGolden(scene.view->grabWindow().convertToFormat(QImage::Format_ARGB32),
                                    "invitation-sheet");
}

TEST_F(InvitationFixture, ReturnJoinsAndKeepsTheSheetDismissClosesIt) {
    showSheet();
    QTest::keyClick(scene.view.get(), Qt::Key_Return);
    // Exactly one URL is expected, so a Return handled twice would fail here.
    EXPECT_EQ(scene.workspace->openedURLs(), std::vector<std::string>{"https://chat.example.org/join/beta"});
    EXPECT_TRUE(sheet->property("visible").toBool());

    // Joining a second time by button adds a second URL and still leaves the sheet up, since
    // closing is left to the dismiss button.
    WexTesting::click(item("joinSlack"));
    EXPECT_EQ(scene.workspace->openedURLs().size(), 2U);
    EXPECT_TRUE(sheet->property("visible").toBool());

    WexTesting::click(item("dismissInvitation"));
    EXPECT_TRUE(WexTesting::waitFor([&] { return !sheet->property("visible").toBool(); }));
    // Still two: dismissing closes the sheet without opening the link again.
    EXPECT_EQ(scene.workspace->openedURLs().size(), 2U);
}

TEST_F(InvitationFixture, OnlyHttpsLinksOpen) {
    // The rows cover other schemes, an empty text and https without a host, so having the right
    // scheme is not enough by itself.
    for (const char* url : {"http://chat.example.org/join", "javascript:alert(1)", "file:///etc/passwd",
                            "https:///no-host", "", "slack://join"}) {
        showSheet({{"url", url}, {"title", "T"}, {"message", "M"}});
        // Both ways of joining are tried for each link, because a rule applied to the button alone
        // would still let Return through.
        QTest::keyClick(scene.view.get(), Qt::Key_Return);
        WexTesting::click(item("joinSlack"));
        EXPECT_TRUE(scene.workspace->openedURLs().empty()) << url;
    }
}

TEST_F(InvitationFixture, ServiceTextsAreShownLiterally) {
    // The title and message hold tags, an entity and a link. They must come back character for
    // character, because these texts arrive from a service and are not meant as markup.
    const QString title = "<h1>Big</h1><img src=\"file:///etc/hostname\">";
    const QString message = "<b>bold</b> &amp; <a href=\"https://x.invalid\">link</a>";
    showSheet({{"url", "https://chat.example.org/j"}, {"title", title}, {"message", message}});
    EXPECT_EQ(item("invitationTitle")->property("text").toString(), title);
    EXPECT_EQ(item("invitationMessage")->property("text").toString(), message);
}

TEST(BetaSlackInvitationButton, FixedTitleAndASingleClickCallsTheAction) {
    TellkitScene scene;
    auto* root = scene.show(R"(
import QtQuick
import TellkitUI
Item {
    property int clicks: 0
    BetaSlackInvitationButton {
        objectName: "entry"
        info: ({ enabled: true, url: "https://chat.example.org/j", title: "Something else", message: "" })
        action: function() { parent.clicks += 1 }
    }
}
)",
                            {200, 90});
    ASSERT_TRUE(root);
    // The info says "Something else", yet the entry shows its fixed title: the service's text must
    // not change this label.
    EXPECT_EQ(WexTesting::findByName(root, "invitationEntryTitle")->property("text").toString(), "Wexlo Beta Slack");
    auto* entry = WexTesting::find<QQuickItem>(root, "entry");
    // The scene is 200 px wide, so this limit shows that the entry keeps to its own width and does
    // not fill its parent.
    EXPECT_LE(entry->width(), 150);
    WexTesting::click(entry);
    EXPECT_EQ(root->property("clicks").toInt(), 1);
}

} // namespace
} // namespace TellkitUI
