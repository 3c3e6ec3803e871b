/*
 * Checks the intro step's fixed properties and the footnote's Markdown once rendered to rich text.
 * The footnote test builds a small documentation folder on disk, because the link targets depend
 * on which pages exist there, and then removes one page to see its link change.
 */
#include "Wexlo/Onboarding/AppOnboardingIntroStep.hpp"

#include "Wexlo/Documentation/DocumentationManager.hpp"

#include "WexFoundation/Localization/Bundle.hpp"

#include "platform/ui/Markdown.hpp"

#include "testing/TemporaryFolder.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QRegularExpression>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The link targets of rich text, in order.
std::vector<std::string> links(const QString& richText) {
    std::vector<std::string> found;
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    // Group 1 is the text between the quotes, so href="a" yields a.
    for (auto match = href.globalMatch(richText); match.hasNext();) found.push_back(match.next().captured(1).toStdString());
    return found;
}

TEST(AppOnboardingIntroStep, HidesTheMachinesHeaderAndNavigation) {
    const auto step = std::make_shared<Wexlo::AppOnboardingIntroStep>();
    EXPECT_EQ(step->telemetryName(), "Intro");
    EXPECT_EQ(step->title(), "Welcome to Wexlo");
    EXPECT_TRUE(step->hidesHeader());
    EXPECT_TRUE(step->hidesNavigation());
}

TEST(AppOnboardingIntroStep, TheFootnoteLinksTheTermsAndThePrivacyPolicy) {
    WexTesting::TemporaryFolder folder;
    std::filesystem::create_directories(folder.path() / "Documentation" / "Legal");
    // Both legal pages and the not-found page exist at first, so each link starts out pointing at
    // its own document.
    for (const char* page : {"404.html", "Documentation/Legal/EULA.html", "Documentation/Legal/PrivacyPolicy.html"}) {
        std::ofstream(folder.path() / page) << "<p>page</p>";
    }
    const Wexlo::DocumentationManager documentation(
        WexFoundation::Bundle::make("WexloIntroTests", "/nonexistent/locale", folder.path()));
    // A lambda, not a stored string, so that the second use builds the footnote anew after the
    // file has been removed.
    const auto footnote = [&] { return platform::ui::markdown(Wexlo::termsAndPrivacyPolicyFootnoteMarkdown(documentation)); };

    EXPECT_EQ(links(footnote()), (std::vector<std::string>{"x-wexlo-onboarding://documentation/EULA",
                                                          "x-wexlo-onboarding://documentation/privacyPolicy"}));
    // Loading the rich text into a document drops the markup, which leaves the sentence the user
    // reads.
    QTextDocument shown;
    shown.setHtml(footnote());
    EXPECT_EQ(shown.toPlainText().trimmed(), QStringLiteral("By continuing, you agree to the terms and privacy policy."));
    // Without the agreement's file the terms link opens the not-found page.
    std::filesystem::remove(folder.path() / "Documentation/Legal/EULA.html");
    // Only the first target changes; the privacy policy's page is still there and keeps its link.
    EXPECT_EQ(links(footnote()), (std::vector<std::string>{"x-wexlo-onboarding://documentation/_404",
                                                          "x-wexlo-onboarding://documentation/privacyPolicy"}));
}

} // namespace
