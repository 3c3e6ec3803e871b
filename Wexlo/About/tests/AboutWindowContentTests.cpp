// The about window's card content: the record from the build settings, the
// version line, the link groups and which links may open.

#include "Wexlo/About/AboutLinkGroup.hpp"
#include "Wexlo/About/AboutWindowLinks.hpp"
#include "Wexlo/About/AboutWindowModel.hpp"
#include "Wexlo/Documentation/DocumentationManager.hpp"

#include "WexFoundation/Localization/Bundle.hpp"

#include "platform/workspace/InMemoryWorkspace.hpp"

#include "testing/TemporaryFolder.hpp"

#include "wexlo/BuildSettings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unordered_set>

using Wexlo::AboutLink;
using Wexlo::AboutLinkGroup;
using Wexlo::AboutWindowLinks;
using Wexlo::AboutWindowModel;

namespace {

// An application's resources with the documents the links name.
class AboutLinksFixture : public ::testing::Test {
protected:
    // Runs after the members are built, so links_ exists before its documents do. Help.html is
    // left out; the test that needs it writes it.
    void SetUp() override {
        for (const char* page : {"404.html", "Documentation/Legal/EULA.html", "Documentation/Legal/Licenses.html"}) {
            const auto path = folder_.path() / page;
            // An ofstream does not create missing folders. This also makes Documentation/, which a
            // later test relies on when it writes Help.html.
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << page;
        }
    }

    // The path is absolute, so the result has three slashes. Nothing is percent-encoded, so the
    // folder's path must not need it.
    std::string fileURL(const std::string& relative) const { return "file://" + (folder_.path() / relative).string(); }

    // The order of these members matters: documentation_ is built from the folder's path and
    // links_ from the two objects above it. The folder is destroyed last.
    WexTesting::TemporaryFolder folder_;
    std::shared_ptr<Wexlo::DocumentationManager> documentation_ = std::make_shared<Wexlo::DocumentationManager>(
        WexFoundation::Bundle::make("WexloAboutTests", "/nonexistent/locale", folder_.path()));
    std::shared_ptr<platform::workspace::InMemoryWorkspace> workspace_ =
        std::make_shared<platform::workspace::InMemoryWorkspace>();
    AboutWindowLinks links_{documentation_, workspace_, "https://support.example.org/wexlo"};
};

} // namespace

TEST(AboutWindowModel, ComesFromTheBuildSettingsAndFormsTheVersionLine) {
    const auto model = AboutWindowModel::fromBuildSettings();
    EXPECT_EQ(model.title, "Wexlo®");
    EXPECT_EQ(model.version, wexlo::build::shortVersion);
    EXPECT_EQ(model.build, wexlo::build::buildNumber);
    EXPECT_EQ(model.copyright, wexlo::build::copyright);
    EXPECT_FALSE(model.copyright.empty());

    EXPECT_EQ((AboutWindowModel{"Wexlo®", "2.1", "512", "©"}).versionLine(), "Version 2.1 (512)");
    // Empty fields are not dropped: both spaces and the parentheses stay.
    EXPECT_EQ((AboutWindowModel{"Wexlo®", "", "", ""}).versionLine(), "Version  ()");
}

TEST(AboutLinkGroup, IdentityEqualityHashAndPlacement) {
    const AboutLinkGroup group{{{"A", "https://a.example/"}, {"B", "https://b.example/"}},
                               AboutLinkGroup::Placement::vertical};
    // A group takes the id of its first link, and a link's id is its address. Reordering the links
    // therefore changes the group's id.
    EXPECT_EQ(group.id(), "https://a.example/");
    EXPECT_EQ(group.links[1].id(), "https://b.example/");

    // An empty group: a fresh UUID text at each call.
    const AboutLinkGroup empty{};
    // The 36 characters are 32 hex digits and 4 hyphens. Since two calls differ, an empty group
    // cannot be found again by its id.
    const auto first = empty.id();
    EXPECT_EQ(first.size(), 36u);
    EXPECT_NE(first, empty.id());

    auto reordered = group;
    std::swap(reordered.links[0], reordered.links[1]);
    auto horizontal = group;
    horizontal.placement = AboutLinkGroup::Placement::horizontal;
    auto retitled = group;
    retitled.links[0].title = "C";
    // Each copy differs in one respect: order, placement or title. Unequal hashes are not required
    // of a hash in general; here they show that all three take part in it. Equal groups must hash
    // alike, as checked below.
    for (const auto& other : {reordered, horizontal, retitled}) {
        EXPECT_NE(other, group);
        EXPECT_NE(std::hash<AboutLinkGroup>()(other), std::hash<AboutLinkGroup>()(group));
    }
    EXPECT_EQ(std::hash<AboutLinkGroup>()(AboutLinkGroup(group)), std::hash<AboutLinkGroup>()(group));

    EXPECT_EQ(AboutLinkGroup::placementFromRawValue(0), AboutLinkGroup::Placement::vertical);
    EXPECT_EQ(AboutLinkGroup::placementFromRawValue(1), AboutLinkGroup::Placement::horizontal);
    // Raw values other than 0 and 1 give an empty optional, not a default placement.
    EXPECT_FALSE(AboutLinkGroup::placementFromRawValue(2));
    EXPECT_FALSE(AboutLinkGroup::placementFromRawValue(-1));
}

TEST_F(AboutLinksFixture, OneHorizontalGroupOfTheDocumentsAndTheSupportAddress) {
    const auto groups = links_.linkGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].placement, AboutLinkGroup::Placement::horizontal);
    EXPECT_EQ(groups[0].links, (std::vector<AboutLink>{{"EULA", fileURL("Documentation/Legal/EULA.html")},
                                                       {"Acknowledgements", fileURL("Documentation/Legal/Licenses.html")},
                                                       {"Help & Support", "https://support.example.org/wexlo"}}));
    EXPECT_EQ(groups[0].id(), fileURL("Documentation/Legal/EULA.html"));

    // A missing document links to the not-found page.
    std::filesystem::remove(folder_.path() / "Documentation/Legal/Licenses.html");
    // The file was removed after the first linkGroups() call, so this passes only if documents are
    // looked up again at each call.
    EXPECT_EQ(links_.linkGroups()[0].links[1].url, fileURL("404.html"));
}

TEST_F(AboutLinksFixture, OnlyOurTargetsReachTheWorkspaceOncePerPress) {
    // Removed before the groups are read, so that the not-found page is itself one of the card's
    // links and has to open.
    std::filesystem::remove(folder_.path() / "Documentation/Legal/Licenses.html");
    const auto groups = links_.linkGroups();
    for (const auto& link : groups[0].links) EXPECT_TRUE(links_.open(link)) << link.url;
    EXPECT_EQ(workspace_->openedURLs(),
              (std::vector<std::string>{fileURL("Documentation/Legal/EULA.html"), fileURL("404.html"),
                                        "https://support.example.org/wexlo"}));

    // Several of these are near misses of a real link: a longer path under the support address, a
    // folder, or the right document with a query added. One climbs out of the resources folder
    // through "..". A comparison by prefix would let some of them through.
    const std::vector<AboutLink> foreign = {
        {"x", "https://elsewhere.example/"},
        {"x", "https://support.example.org/wexlo/other"},
        {"x", "file:///etc/passwd"},
        {"x", fileURL("Documentation/../../outside.html")},
        {"x", fileURL("Documentation")},
        {"x", fileURL("Documentation/Legal/EULA.html") + "?q=1"},
        {"x", "javascript:alert(1)"},
        {"x", ""},
    };
    for (const auto& link : foreign) EXPECT_FALSE(links_.open(link)) << link.url;
    // Still the three presses from above: a refused link must not reach the workspace, besides
    // returning false.
    EXPECT_EQ(workspace_->openedURLs().size(), 3u);
}

TEST_F(AboutLinksFixture, WithoutASupportAddressHelpAndSupportOpensTheHelpDocument) {
    const auto path = folder_.path() / "Documentation/Help.html";
    std::ofstream(path) << "<h1 id=\"support\">Support</h1>";
    // The .invalid domain is reserved and never resolves. For such an address the manager answers
    // with the help document, and the second argument becomes its "#support" fragment.
    const auto support = documentation_->addressOrHelp("https://support.wexlo.invalid/", "support");
    // A second set of links over the same workspace. The fixture's links_ is not pressed here, so
    // the opened addresses below all come from this one.
    const AboutWindowLinks links(documentation_, workspace_, support);
    const auto groups = links.linkGroups();
    for (const auto& link : groups[0].links) EXPECT_TRUE(links.open(link)) << link.url;
    EXPECT_EQ(workspace_->openedURLs(),
              (std::vector<std::string>{fileURL("Documentation/Legal/EULA.html"), fileURL("Documentation/Legal/Licenses.html"),
                                        fileURL("Documentation/Help.html") + "#support"}));
    // The fragment counts in the comparison: the same file with another section is a different
    // target.
    EXPECT_FALSE(links.open({"x", fileURL("Documentation/Help.html") + "#other"})) << "only the card's own section";
}

TEST(AboutWindowLinks, TheBuildsSupportAddressIsHttps) {
    EXPECT_TRUE(std::string_view(AboutWindowLinks::defaultSupportURL()).starts_with("https://"));
}
