// The documentation sheet offscreen: where each link goes, one load per URL,
// the minimum height, and the two buttons.

#include "Wexlo/Documentation/DocumentationSheet.hpp"

#include "testing/TemporaryFolder.hpp"
#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <fstream>

using Wexlo::DocumentationItemID;
using Wexlo::DocumentationSheet;
using Wexlo::OnboardingLink;

namespace {

// Pages on disk and two recorders: the sheet's callbacks append to deepLinks and opened instead of
// reaching the application or the desktop.
class DocumentationSheetTest : public ::testing::Test {
protected:
    // Other.html lies inside the documentation folder but above Legal, and outside.html lies
    // beside that folder, which gives an allowed and a refused file link.
    DocumentationSheetTest() {
        std::filesystem::create_directories(docs() / "Legal");
        std::ofstream(docs() / "Legal" / "EULA.html") << "<p><a href=\"../Other.html\">other</a></p>";
        std::ofstream(docs() / "Other.html") << "<p>other</p>";
        std::ofstream(folder.path() / "outside.html") << "<p>outside</p>";
    }

    std::filesystem::path docs() const { return folder.path() / "Documentation"; }

    // The callbacks hold the fixture's address, so a sheet must not outlive it; the tests keep
    // theirs in local variables. The default height of 1000 gives a minimum of 650, and no height
    // gives 720.
    std::unique_ptr<DocumentationSheet> makeSheet(std::optional<double> screenHeight = 1000) {
        return std::make_unique<DocumentationSheet>(
            Wexlo::DocumentationDocument{DocumentationItemID::EULA, docs() / "Legal" / "EULA.html",
                                         "x-wexlo-onboarding://documentation/EULA"},
            DocumentationSheet::Options{
                .documentationFolder = docs(),
                .openOnboardingLink = [this](const OnboardingLink& link) { deepLinks.push_back(link); },
                .openURL = [this](std::string_view url) { opened.emplace_back(url); return true; },
                .screenAvailableHeight = [screenHeight] { return screenHeight; }});
    }

    WexTesting::TemporaryFolder folder;
    std::vector<OnboardingLink> deepLinks;
    std::vector<std::string> opened;
};

TEST_F(DocumentationSheetTest, LinksGoWhereTheirKindAllows) {
    const auto sheet = makeSheet();
    const auto shown = [&] { return sheet->browser()->source().toLocalFile().toStdString(); };
    const auto inside = "file://" + (docs() / "Other.html").string();
    const auto outside = "file://" + (folder.path() / "outside.html").string();
    // Joining paths does not normalize them: the link keeps Documentation/../outside.html, which
    // begins with the allowed folder's path as text but leads out of it.
    const auto escaping = "file://" + (docs() / ".." / "outside.html").string();
    // One sheet serves all rows, so the link that changes the page comes last; a row placed after
    // it would have to expect Other.html.
    const struct {
        std::string link;
        std::size_t deepLinks, opened;
        std::filesystem::path shownAfter;
    } cases[] = {
        {"x-wexlo-onboarding://documentation/privacyPolicy", 1, 0, docs() / "Legal" / "EULA.html"},
        {"x-wexlo-onboarding://home", 0, 0, docs() / "Legal" / "EULA.html"},
        {"https://example.org/help", 0, 1, docs() / "Legal" / "EULA.html"},
        {"javascript:alert(1)", 0, 0, docs() / "Legal" / "EULA.html"},
        {outside, 0, 0, docs() / "Legal" / "EULA.html"},
        {escaping, 0, 0, docs() / "Legal" / "EULA.html"},
        {"ftp://example.org/x", 0, 0, docs() / "Legal" / "EULA.html"},
        {inside, 0, 0, docs() / "Other.html"},
    };
    for (const auto& c : cases) {
        // The recorders are emptied for each row, so the counts belong to one link alone.
        deepLinks.clear();
        opened.clear();
        // Emitting the signal stands for a click. The sheet lives in this thread, so its handler
        // has finished when emit returns and the results can be read at once.
        emit sheet->browser()->anchorClicked(QUrl(QString::fromStdString(c.link)));
        EXPECT_EQ(deepLinks.size(), c.deepLinks) << c.link;
        // The row for home has the same scheme but expects no deep link, so an expected deep link
        // here is the privacy policy.
        if (c.deepLinks) EXPECT_EQ(deepLinks[0], OnboardingLink::documentation(DocumentationItemID::privacyPolicy));
        EXPECT_EQ(opened.size(), c.opened) << c.link;
        EXPECT_EQ(shown(), c.shownAfter.string()) << c.link;
    }
}

TEST_F(DocumentationSheetTest, RelativeLinksResolveAgainstTheShownPage) {
    const auto sheet = makeSheet();
    // The shown page is Documentation/Legal/EULA.html, so one step up from Legal gives
    // Documentation/Other.html.
    emit sheet->browser()->anchorClicked(QUrl(QStringLiteral("../Other.html")));
    EXPECT_EQ(sheet->browser()->source().toLocalFile().toStdString(), (docs() / "Other.html").string());
}

TEST_F(DocumentationSheetTest, TheSameURLLoadsOnce) {
    const auto sheet = makeSheet();
    const auto source = [&] { return sheet->browser()->source().toLocalFile().toStdString(); };
    EXPECT_EQ(source(), (docs() / "Legal" / "EULA.html").string());
    // Every load sets the browser's source, which announces it.
    QSignalSpy loads(sheet->browser(), &QTextBrowser::sourceChanged);
    // The constructor has already loaded this file, and the spy was attached after that, so the
    // count starts at zero and must stay there.
    sheet->setURL(docs() / "Legal" / "EULA.html");
    EXPECT_EQ(loads.count(), 0);
    sheet->setURL(docs() / "Other.html");
    EXPECT_EQ(loads.count(), 1);
    EXPECT_EQ(source(), (docs() / "Other.html").string());
    sheet->setURL(std::nullopt);
    // The sheet was never shown, so isVisible() would be false in any case; isHidden() tells that
    // the browser itself was hidden.
    EXPECT_TRUE(sheet->browser()->isHidden());
    // This is the URL loaded before hiding: had it been remembered, the count would stay at 1 and
    // the browser would not get its page back.
    sheet->setURL(docs() / "Other.html");
    EXPECT_EQ(loads.count(), 2) << "hiding forgets the loaded URL";
}

TEST_F(DocumentationSheetTest, MinimumSizeFollowsTheScreen) {
    // 0.65 × 700 is 455, below the floor, so 540 wins; 0.65 × 1000 is 650, above it.
    EXPECT_EQ(DocumentationSheet::minimumHeight(700), 540);
    EXPECT_EQ(DocumentationSheet::minimumHeight(1000), 650);
    EXPECT_EQ(DocumentationSheet::minimumHeight(std::nullopt), 720);
    const auto sheet = makeSheet(std::nullopt);
    EXPECT_EQ(sheet->minimumSize(), QSize(640, 720));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
}

TEST_F(DocumentationSheetTest, OpenInBrowserOpensTheDocumentsFileAndCloses) {
    const auto sheet = makeSheet();
    sheet->show();
    // The button must open the document the sheet was made for, not the page now shown.
    emit sheet->browser()->anchorClicked(QUrl(QStringLiteral("../Other.html")));   // another page is shown
    // The buttons are private to the sheet and are found by object name, so renaming them breaks
    // this test.
    auto* openButton = WexTesting::find<QPushButton>(sheet.get(), QStringLiteral("openInBrowserButton"));
    auto* closeButton = WexTesting::find<QPushButton>(sheet.get(), QStringLiteral("closeButton"));
    ASSERT_TRUE(openButton && closeButton);
    EXPECT_EQ(openButton->toolTip(), QStringLiteral("Open in Browser"));
    EXPECT_EQ(closeButton->toolTip(), QStringLiteral("Close"));
    EXPECT_TRUE(closeButton->isDefault());
    WexTesting::click(openButton);
    // Comparing the whole list also shows that the button opened one address and that the link
    // followed earlier opened none.
    EXPECT_EQ(opened, std::vector<std::string>{"file://" + (docs() / "Legal" / "EULA.html").string()});
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

// A page of the documentation with the sheet's two buttons.
TEST_F(DocumentationSheetTest, LooksLikeItsGolden) {
    // Opening the stream truncates the fixture's page. It must be rewritten before the sheet is
    // made, because the constructor loads it.
    std::ofstream(docs() / "Legal" / "EULA.html")
        << "<h1>License Agreement</h1><p>Please read this agreement before using the software.</p>"
           "<p>See also <a href=\"../Other.html\">the other page</a>.</p>";
    // Without a screen height the minimum is 720, whatever display the test runs on.
    const auto sheet = makeSheet(std::nullopt);
    sheet->show();
    ASSERT_TRUE(WexTesting::waitFor([&] { return sheet->isVisible(); }));
    WexTesting::expectMatchesGoldenIn(std::filesystem::path(WEXLO_ONBOARDING_FIXTURES) / "golden", sheet->grab().toImage(),
                                      "documentation-sheet");
}

TEST_F(DocumentationSheetTest, ReturnPressesClose) {
    const auto sheet = makeSheet();
    sheet->show();
    ASSERT_TRUE(WexTesting::waitFor([&] { return sheet->isVisible(); }));
    // The key goes to the sheet, not to a button, so the dialog has to pass it to its default
    // button.
    WexTesting::key(sheet.get(), Qt::Key_Return);
    EXPECT_TRUE(WexTesting::waitFor([&] { return !sheet->isVisible(); }));
    // Both buttons close the sheet; the empty list tells that Return pressed Close and not Open in
    // Browser.
    EXPECT_TRUE(opened.empty());
}

} // namespace
