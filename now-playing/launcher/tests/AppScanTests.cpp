/*
 * Checks how a scan of application folders turns desktop entries into suggested apps: which
 * entries count, how recently their program must have been used, and in what order they come back.
 * The tests write programs and entries into the fixture's home and system folders, then scan them.
 * The full scans measure age from the fixed time kNow, so their results do not depend on the
 * clock. The last test calls the per-folder step directly, to see a record that the full scan
 * leaves out.
 */
#include "now-playing/launcher/NowPlayingAppProvider.hpp"

#include "now-playing/launcher/tests/LauncherFixture.hpp"

#include <gtest/gtest.h>

namespace WexNowPlaying {
namespace {

using testing::kDay;
using testing::kNow;

struct AppScan : testing::LauncherFixture {
    // Keeps the order of the scan, so comparing the result with a list also checks the sorting.
    std::vector<std::string> scannedIdentifiers(const std::set<std::string>& adHoc = {}) {
        std::vector<std::string> identifiers;
        for (const auto& record : NowPlayingAppProvider::scanApplicationFolders(folders(), adHoc, kNow))
            identifiers.push_back(record.id);
        return identifiers;
    }
};

// The far edge of the window is exclusive: a program used 89 days before kNow is kept, one used
// exactly 90 days before is dropped. A date two days ahead of kNow is kept too, and sorts first.
TEST_F(AppScan, SuggestsMediaEntriesUsedWithinNinetyDaysNewestFirst) {
    player("org.ex.Week", "Week", kNow.addingTimeInterval(-7 * kDay));
    player("org.ex.Yesterday", "Yesterday", kNow.addingTimeInterval(-kDay));
    player("org.ex.Future", "Future", kNow.addingTimeInterval(2 * kDay));
    player("org.ex.Day89", "Day89", kNow.addingTimeInterval(-89 * kDay));
    player("org.ex.Day90", "Day90", kNow.addingTimeInterval(-90 * kDay));
    // Music counts as Player does; an absolute TryExec names the program.
    const auto music = program("music-tool", kNow.addingTimeInterval(-3 * kDay));
    entry(home, "org.ex.Music.desktop", "Type=Application\nName=Tool\nTryExec=" + music.string() +
                                            "\nExec=anything\nCategories=AudioVideo;Music;\n");
    // Not media, not an application, no program, not directly in the folder.
    program("office", kNow);
    entry(home, "org.ex.Office.desktop", "Type=Application\nName=Office\nExec=office\nCategories=Office;\n");
    entry(home, "org.ex.Link.desktop", "Type=Link\nName=Link\nURL=https://example.org\nCategories=Player;\n");
    entry(home, "org.ex.Gone.desktop", "Type=Application\nName=Gone\nExec=not-installed\nCategories=Player;\n");
    program("nested", kNow);
    entry(home, "sub/org.ex.Nested.desktop", "Type=Application\nName=Nested\nExec=nested\nCategories=Player;\n");

    // Office is left out here for its category alone. Its program was used at kNow, so once it is
    // named ad hoc it lands at index 1, right behind Future.
    EXPECT_EQ(scannedIdentifiers(), (std::vector<std::string>{"org.ex.Future", "org.ex.Yesterday", "org.ex.Music",
                                                              "org.ex.Week", "org.ex.Day89"}));
    // Ad-hoc identifiers count whatever their categories.
    EXPECT_EQ(scannedIdentifiers({"org.ex.Office"}).at(1), "org.ex.Office");
}

TEST_F(AppScan, TheFirstFolderOfAnIdentifierWinsAndNamesFallBackToTheFileName) {
    program("both", kNow.addingTimeInterval(-kDay));
    entry(home, "org.ex.Both.desktop", "Type=Application\nName=Home\nExec=both\nCategories=Player;\n");
    entry(system, "org.ex.Both.desktop", "Type=Application\nName=System\nExec=both\nCategories=Player;\n");
    // This entry yields no record but still claims its identifier, so the visible system entry of
    // the same identifier stays out as well.
    entry(home, "org.ex.Hidden.desktop", "Type=Application\nName=Hidden\nHidden=true\nCategories=Player;\n");
    entry(system, "org.ex.Hidden.desktop", "Type=Application\nName=Shown\nExec=both\nCategories=Player;\n");
    entry(system, "org.ex.Nameless.desktop", "Type=Application\nExec=both\nCategories=Player;\n");
    // A lone \xe9 byte is not valid UTF-8, so the name is dropped and the file name stands in for
    // it.
    entry(system, "org.ex.Latin1.desktop", "Type=Application\nName=Caf\xe9\nExec=both\nCategories=Player;\n");
    entry(system, ".org.ex.Dot.desktop", "Type=Application\nName=Dot\nExec=both\nCategories=Player;\n");

    std::map<std::string, std::pair<std::string, std::filesystem::path>> found;
    for (const auto& record : NowPlayingAppProvider::scanApplicationFolders(folders(), {}, kNow))
        found[record.id] = {record.name, record.url};
    EXPECT_EQ(found, (std::map<std::string, std::pair<std::string, std::filesystem::path>>{
                         {"org.ex.Both", {"Home", home / "applications/org.ex.Both.desktop"}},
                         {"org.ex.Nameless", {"org.ex.Nameless", system / "applications/org.ex.Nameless.desktop"}},
                         {"org.ex.Latin1", {"org.ex.Latin1", system / "applications/org.ex.Latin1.desktop"}}}));
}

TEST_F(AppScan, AProgramNeverReadIsFromTheDistantPast) {
    entry(home, "org.ex.Gone.desktop", "Type=Application\nName=Gone\nExec=not-installed\nCategories=Player;\n");
    const auto scanned = NowPlayingAppProvider::appsInFolder(home / "applications", {});
    ASSERT_EQ(scanned.apps.size(), 1U);
    // The record exists even though its program is not installed; this date is what puts it
    // outside the ninety days of a full scan.
    EXPECT_EQ(scanned.apps[0].lastUsedDate, NowPlayingAppRecord::distantPast());
    EXPECT_EQ(scanned.identifiers, std::vector<std::string>{"org.ex.Gone"});
}

} // namespace
} // namespace WexNowPlaying
