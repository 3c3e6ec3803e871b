/*
 * Checks the note about what diagnostics contain: its layout, and where its "learn more" link
 * leads. The tests put the framework's bundle over a temporary data folder, which starts empty, so
 * each one decides whether the local page exists. The link opens that page when it is there and
 * the support site otherwise; the opened URL is read from the scene's workspace. The last test
 * leaves the fixture aside and checks that the real data folder holds the page.
 */
#include "TellkitScene.hpp"

#include "testing/TemporaryFolder.hpp"
#include "testing/ui/GoldenImage.hpp"

#include "WexFoundation/Localization/Bundle.hpp"

#include <fstream>

namespace TellkitUI {
namespace {

using TellkitUITesting::TellkitScene;

const QByteArray privacyScene = R"(
import QtQuick
import Wexlo.Ui
import TellkitUI
Rectangle {
    color: Theme.windowBackground
    DiagnosticsPrivacyView { objectName: "privacy" }
}
)";

struct PrivacyFixture : ::testing::Test {
    // Declared before the scene, so it is destroyed after it: the folder outlives the view whose
    // bundle points to it.
    WexTesting::TemporaryFolder resources;
    TellkitScene scene;

    // The framework's bundle over the test's data folder.
    void useResources() {
        // Each test calls this before show, so that the scene starts with this bundle. The
        // translations still come from the installed folder; only the data path is the test's.
        scene.services.frameworkBundle = WexFoundation::Bundle::make(
            "TellkitUITests", WexFoundation::Bundle::installedLocaleDirectory(), resources.path());
    }
};

TEST_F(PrivacyFixture, TheNoteIs250PixelsWideAndWraps) {
    useResources();
    auto* root = scene.show(privacyScene, {290, 260});
    ASSERT_TRUE(root);
    auto* note = WexTesting::find<QQuickItem>(root, "privacyNote");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->width(), 250);
    // A fixed width alone would also hold for text that is cut off; more than five lines show that
    // it wraps.
    EXPECT_GT(note->property("lineCount").toInt(), 5);
    WexTesting::expectMatchesGolden(WexTesting::grab(root, {290, 260}), "privacy-note");
}

TEST_F(PrivacyFixture, LearnMoreOpensTheLocalPageWhenInstalled) {
    useResources();
    // The page is in place before the scene is shown, so the result does not depend on when the
    // link looks for it.
    std::ofstream(resources.path() / "FeedbackPrivacy.html") << "<html></html>";
    auto* root = scene.show(privacyScene, {290, 260});
    ASSERT_TRUE(root);
    WexTesting::click(WexTesting::find<QQuickItem>(root, "learnMore"));
    EXPECT_EQ(scene.workspace->openedURLs(),
              std::vector<std::string>{"file://" + (resources.path() / "FeedbackPrivacy.html").string()});
}

TEST_F(PrivacyFixture, LearnMoreOpensTheSupportSiteWithoutTheLocalPage) {
    // Nothing is written to the folder here, so the page is missing and the link has to fall back
    // to the site.
    useResources();
    auto* root = scene.show(privacyScene, {290, 260});
    ASSERT_TRUE(root);
    WexTesting::click(WexTesting::find<QQuickItem>(root, "learnMore"));
    EXPECT_EQ(scene.workspace->openedURLs(), std::vector<std::string>{"https://support.example.invalid/help"});
}

TEST(DiagnosticsPrivacyPage, ShipsWithTheFrameworkData) {
    // The build tree's data folder holds the page the installation ships.
    const auto page = WexFoundation::Bundle::installed("TellkitUI")->pathForResource("FeedbackPrivacy", "html");
    // Asserted and not just expected, because the path is dereferenced in the next step.
    ASSERT_TRUE(page);
    std::ifstream file(*page);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Looks for one known heading, so an empty or unreadable file fails as well as a wrong one.
    EXPECT_NE(text.find("How to leave them out"), std::string::npos);
}

} // namespace
} // namespace TellkitUI
