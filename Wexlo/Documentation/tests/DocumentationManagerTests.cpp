/*
 * Checks how documentation items become files, links and help addresses. The fixture's tests run
 * over a temporary bundle, so they can add and delete pages freely; the manager tests at the end
 * use the installed Wexlo bundle and need its resources in place. The link test touches no file:
 * it parses text into identifiers and turns identifiers back into links.
 */
#include "Wexlo/Documentation/DocumentationManager.hpp"

#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/Network/URLComponents.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

using Wexlo::DocumentationDocument;
using Wexlo::DocumentationItemID;
using Wexlo::DocumentationManager;

namespace {

// A temporary application bundle holding the documents the manager names.
class DocumentationBundle : public ::testing::Test {
protected:
    // gtest makes a new fixture for each test, so the folder is constructed and filled again and a
    // page removed by one test is back for the next.
    void SetUp() override {
        for (const char* page : {"404.html", "Documentation/Legal/EULA.html", "Documentation/Legal/PrivacyPolicy.html",
                                 "Documentation/Legal/Licenses.html", "Documentation/ScriptingWexlo.html",
                                 "Documentation/Help.html"}) {
            const auto path = folder_.path() / page;
            // An ofstream creates no folders: without this the write below would fail silently for
            // the nested pages.
            std::filesystem::create_directories(path.parent_path());
            // The temporary stream closes at the end of the statement, so the page is on disk
            // before a test looks for it.
            std::ofstream(path) << "<p>" << page << "</p>";
        }
    }

    // Resource paths such as Documentation/Help.html resolve against the third argument, the
    // temporary folder.
    std::shared_ptr<const WexFoundation::Bundle> bundle() const {
        return WexFoundation::Bundle::make("WexloDocumentationTests", "/nonexistent/locale", folder_.path());
    }

    // A fixture member outlives the managers and bundles made in a test's body.
    WexTesting::TemporaryFolder folder_;
};

TEST_F(DocumentationBundle, ResolvesEachItemAndFallsBackToTheNotFoundPage) {
    const DocumentationManager manager(bundle());
    const auto eula = manager.document(DocumentationItemID::EULA);
    EXPECT_EQ(eula.id, DocumentationItemID::EULA);
    EXPECT_EQ(eula.url, folder_.path() / "Documentation/Legal/EULA.html");
    EXPECT_EQ(eula.onboardingURL, "x-wexlo-onboarding://documentation/EULA");
    EXPECT_EQ(manager.document(DocumentationItemID::scriptingWexlo).url, folder_.path() / "Documentation/ScriptingWexlo.html");

    // Asking for the not-found item by identifier and calling notFound() must give equal
    // documents.
    const auto notFound = manager.document(DocumentationItemID::_404);
    EXPECT_EQ(notFound, manager.notFound());
    EXPECT_EQ(notFound.url, folder_.path() / "404.html");
    // The link carries the identifier with its underscore, although the file is named 404.html.
    EXPECT_EQ(notFound.onboardingURL, "x-wexlo-onboarding://documentation/_404");

    // A removed file gives the not-found document, not one of its own id.
    std::filesystem::remove(folder_.path() / "Documentation/Legal/Licenses.html");
    // The manager was made while the file still existed, so this holds only if the file is looked
    // for at each call and not once at construction.
    EXPECT_EQ(manager.document(DocumentationItemID::licenses).id, DocumentationItemID::_404);
}

TEST_F(DocumentationBundle, ResourcePathsNeedAFolderInsideTheResources) {
    const auto resources = bundle();
    // The top-level file really exists, so the next two refusals come from the shape of the path
    // and not from a missing file.
    std::ofstream(folder_.path() / "EULA.html") << "top level";
    EXPECT_FALSE(DocumentationDocument::make(DocumentationItemID::EULA, "EULA.html", *resources));
    EXPECT_FALSE(DocumentationDocument::make(DocumentationItemID::EULA, "Documentation/../EULA.html", *resources));
    // This path leads back to the existing page in Documentation/Legal, yet a parent step is
    // refused even when the result stays inside.
    EXPECT_FALSE(DocumentationDocument::make(DocumentationItemID::EULA, "Documentation/Legal/../Legal/EULA.html", *resources));
    // Here the shape is right and only the file is absent.
    EXPECT_FALSE(DocumentationDocument::make(DocumentationItemID::EULA, "Documentation/Legal/Missing.html", *resources));
    EXPECT_TRUE(DocumentationDocument::make(DocumentationItemID::EULA, "Documentation/Legal/EULA.html", *resources));
}

// One trailing slash, a query and a fragment are ignored, and percent escapes are decoded: %45 is
// E, so %45ULA reads as EULA. Doubled slashes and a different letter case in the scheme, host or
// identifier give no identifier.
TEST(DocumentationItemID, ReadsOnlyExactDocumentationLinks) {
    const struct {
        const char* url;
        std::optional<DocumentationItemID> id;
    } cases[] = {
        {"x-wexlo-onboarding://documentation/EULA", DocumentationItemID::EULA},
        {"x-wexlo-onboarding://documentation/privacyPolicy/", DocumentationItemID::privacyPolicy},
        {"x-wexlo-onboarding://documentation/licenses?x=1#top", DocumentationItemID::licenses},
        {"x-wexlo-onboarding://documentation/%45ULA", DocumentationItemID::EULA},
        {"x-wexlo-onboarding://documentation//EULA", std::nullopt},
        {"x-wexlo-onboarding://documentation/EULA//", std::nullopt},
        {"x-wexlo-onboarding://documentation/eula", std::nullopt},
        {"x-wexlo-onboarding://Documentation/EULA", std::nullopt},
        {"x-wexlo-onboarding://documentation", std::nullopt},
        {"X-WEXLO-ONBOARDING://documentation/EULA", std::nullopt},
        {"https://documentation/EULA", std::nullopt},
    };
    for (const auto& c : cases) {
        // The parse result is dereferenced unchecked, so a new row must be a URL that parses; a
        // refusal is meant to come from documentationItemID().
        EXPECT_EQ(Wexlo::documentationItemID(*WexFoundation::URLComponents::parse(c.url)), c.id) << c.url;
    }
    // Every identifier's link reads back as that identifier.
    for (auto id : {DocumentationItemID::_404, DocumentationItemID::EULA, DocumentationItemID::privacyPolicy,
                    DocumentationItemID::licenses, DocumentationItemID::scriptingWexlo}) {
        const auto url = DocumentationDocument::onboardingURLFor(id);
        EXPECT_EQ(Wexlo::documentationItemID(*WexFoundation::URLComponents::parse(url)), id) << url;
        // The raw value is read back on its own too, without the link around it.
        EXPECT_EQ(Wexlo::documentationItemIDFromRawValue(Wexlo::rawValue(id)), id);
    }
}

// The installed build tree carries every document the manager names.
TEST(DocumentationManager, TheBuildTreeHoldsEveryDocument) {
    const DocumentationManager manager(WexFoundation::Bundle::installed("Wexlo"));
    // Tested on the file itself, because the loop below relies on the fallback: a missing page
    // shows up there as the not-found identifier in place of the item's own.
    EXPECT_TRUE(std::filesystem::is_regular_file(manager.notFound().url));
    for (const auto& item : manager.items()) {
        EXPECT_EQ(manager.document(item.id).id, item.id) << item.resourcePath;
    }
}

// Each help link of the menus, the tray and the about card opens an address
// a distributor set, else the installed help document at its section: the
// build's .invalid stand-ins lead nowhere.
TEST(DocumentationManager, AHelpLinkIsAConfiguredAddressOrTheInstalledHelpDocument) {
    const DocumentationManager manager(WexFoundation::Bundle::installed("Wexlo"));
    const auto help = manager.document(DocumentationItemID::help);
    // Fatal on failure: the expected addresses below are built from this document's path, and the
    // not-found page would make them meaningless.
    ASSERT_EQ(help.id, DocumentationItemID::help) << "the help document is installed";
    std::ifstream file(help.url);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto document = "file://" + help.url.string();
    // Only the https address with an ordinary host is kept. A host ending in .invalid counts in
    // any letter case and with a trailing dot, and an empty, http or javascript address falls back
    // as well.
    const struct {
        const char* address;
        const char* section;
        std::string opened;
    } cases[] = {
        {"https://help.example.org/wexlo", "help", "https://help.example.org/wexlo"},
        {"https://www.wexlo.invalid/help", "help", document + "#help"},
        {"https://support.wexlo.invalid/", "support", document + "#support"},
        {"https://releasenotes.wexlo.INVALID./notes", "release-notes", document + "#release-notes"},
        {"https://www.wexlo.invalid/shortcutsapp-help", "shortcuts", document + "#shortcuts"},
        {"", "release-notes", document + "#release-notes"},
        {"http://help.example.org/", "help", document + "#help"},
        {"javascript:alert(1)", "help", document + "#help"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(manager.addressOrHelp(c.address, c.section), c.opened);
        // The section must exist as an id in the page, or the fragment would have no place to
        // scroll to.
        EXPECT_NE(page.find("id=\"" + std::string(c.section) + "\""), std::string::npos) << "the page has the section";
    }
}

} // namespace
