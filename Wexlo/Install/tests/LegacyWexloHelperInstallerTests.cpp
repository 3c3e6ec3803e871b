/*
 * Runs the migration-only installer and the session login item list against real files in a
 * temporary home and autostart folder. Tests write property lists and desktop entries, call the
 * code and look at what is left on disk, in the defaults and in the log. The running legacy helper
 * is supplied by a callback, in one test a forked child, so that the kill can be seen in its wait
 * status.
 */
#include "InstallFixture.hpp"

#include "Wexlo/Install/FileManagerQuarantine.hpp"

#include "WexBase/ValuePropertyList.hpp"

#include <csignal>
#include <sys/wait.h>

using namespace InstallTesting;
using Wexlo::LegacyWexloHelperInstallerForMigrationOnly;
using Wexlo::LSSharedFileList;

namespace {

class LegacyWexloHelperInstallerTest : public InstallTest {
protected:
    // An output stream does not create folders, so without this the entries would silently not be
    // written.
    LegacyWexloHelperInstallerTest() { std::filesystem::create_directories(autostart); }

    // The helper path is the one the desktop entries below name in Exec, which is how an entry is
    // recognised as the helper's.
    std::shared_ptr<LegacyWexloHelperInstallerForMigrationOnly> makeLegacy(std::function<std::optional<pid_t>()> running = {}) {
        return std::make_shared<LegacyWexloHelperInstallerForMigrationOnly>(LegacyWexloHelperInstallerForMigrationOnly::Options{
            .homeDirectory = folder.path(),
            .helperAppURL = "/opt/wexlo/WexloHelper",
            .fileList = LSSharedFileList::sessionLoginItems(autostart, "helper.desktop"),
            .runningLegacyHelper = std::move(running),
            .standardDefaults = standard.get()});
    }

    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next step reads it.
    void writeEntry(const std::string& name, const std::string& text) { std::ofstream(autostart / name) << text; }

    void writePlist(const std::filesystem::path& path, const WexBase::Value& root) {
        std::filesystem::create_directories(path.parent_path());
        const auto bytes = WexBase::ValuePropertyList::write(root, WexBase::PropertyListFormat::xml);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    // The base class, and with it the folder, is constructed before this initialiser runs.
    std::filesystem::path autostart = folder.path() / "autostart";
};

TEST_F(LegacyWexloHelperInstallerTest, TheInstalledVersionComesFromThePropertyListElseTheDefaults) {
    const auto legacy = makeLegacy();
    const auto plist = legacy->userLaunchdPlistInstallURL();
    EXPECT_EQ(plist, folder.path() / "Library" / "LaunchAgents" / (WexBase::BuildIdentity::vendorPrefix() + ".WexloHelper.plist"));
    EXPECT_EQ(legacy->installedLaunchdPlistVersionNumber(), 0) << "neither";
    EXPECT_TRUE(logs.contains("Reading fallback plist version from user defaults"));

    // The default stays 2 from here on, so each result tells its source: 5 can come only from the
    // property list, 2 only from the fallback.
    standard->setValue(2, "userDefaultsInstalledLaunchdPlistVersionNumber");
    EXPECT_EQ(legacy->installedLaunchdPlistVersionNumber(), 2);
    writePlist(plist, WexBase::Value::Dictionary{{"Label", "x"}});
    EXPECT_EQ(legacy->installedLaunchdPlistVersionNumber(), 2) << "no version key";
    writePlist(plist, WexBase::Value::Dictionary{{"____WexloHelperLaunchdPlistVersion", 5}});
    EXPECT_EQ(legacy->installedLaunchdPlistVersionNumber(), 5);
    // An unreadable list counts like one without the version key: the 5 is gone and the default
    // answers again.
    std::ofstream(plist) << "not a property list";
    EXPECT_EQ(legacy->installedLaunchdPlistVersionNumber(), 2);

    legacy->resetLaunchdPlistVersionNumber();
    EXPECT_FALSE(standard->integerForKey("userDefaultsInstalledLaunchdPlistVersionNumber"));
}

TEST_F(LegacyWexloHelperInstallerTest, UninstallWithoutAPropertyListStopsTheCheckedHelperAndReportsFalse) {
    // A real process is needed, because the test checks how it died. The child only sleeps.
    const pid_t helper = fork();
    if (helper == 0) {
        pause();
        // Leaves without running the destructors and exit handlers the child inherited from the
        // test program.
        _exit(0);
    }
    // Not named helper.desktop, since the list leaves that entry alone as our own.
    writeEntry("old.desktop", "[Desktop Entry]\nType=Application\nName=Old\nExec=/opt/wexlo/WexloHelper\n");
    const auto legacy = makeLegacy([helper] { return std::optional<pid_t>(helper); });
    // Starts empty, so comparing it with false also proves that the completion ran before the call
    // returned.
    std::optional<bool> outcome;
    legacy->uninstallHelperWithCompletion([&](bool success) { outcome = success; });
    EXPECT_EQ(outcome, false) << "kept: a property list that was never there is reported as not removed";
    int status = 0;
    // Reaps the child and blocks until it has ended, so the status is final when it is checked.
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    // SIGKILL must be the cause; a normal exit with status 0 would not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(std::filesystem::exists(autostart / "old.desktop")) << "the helper's session login item is removed";
    for (const auto* line : {"launchd plist not installed yet", "Found existing helper running, killing",
                             "UNLOAD launchControlUnload(plistPath:) ", "not running launchctl unload",
                             "Failed to uninstall helper: "}) {
        EXPECT_TRUE(logs.contains(line)) << line;
    }
}

TEST_F(LegacyWexloHelperInstallerTest, UninstallRemovesThePropertyList) {
    // No process is reported, so this uninstall has only files to deal with.
    const auto legacy = makeLegacy([] { return std::optional<pid_t>(); });
    writePlist(legacy->userLaunchdPlistInstallURL(), WexBase::Value::Dictionary{{"____WexloHelperLaunchdPlistVersion", 1}});
    std::optional<bool> outcome;
    legacy->uninstallHelperWithCompletion([&](bool success) { outcome = success; });
    EXPECT_EQ(outcome, true);
    EXPECT_FALSE(std::filesystem::exists(legacy->userLaunchdPlistInstallURL()));
    EXPECT_FALSE(logs.contains("launchd plist not installed yet"));
    EXPECT_TRUE(Wexlo::FileManagerQuarantine::releaseItemFromQuarantineAtRootURL(folder.path()));
}

TEST_F(LegacyWexloHelperInstallerTest, SessionLoginItemsAreTheVisibleEntriesProgramsButOurOwn) {
    // The arguments are dropped from the listed item: "/usr/bin/a --flag" is expected as
    // "/usr/bin/a".
    writeEntry("a.desktop", "[Desktop Entry]\nType=Application\nName=A\nExec=/usr/bin/a --flag\n");
    writeEntry("hidden.desktop", "[Desktop Entry]\nType=Application\nName=H\nExec=/usr/bin/h\nHidden=true\n");
    writeEntry("helper.desktop", "[Desktop Entry]\nType=Application\nName=Ours\nExec=/opt/wexlo/WexloHelper\n");
    const auto list = LSSharedFileList::sessionLoginItems(autostart, "helper.desktop");
    EXPECT_EQ(list->items(), LSSharedFileList::Items{"/usr/bin/a"});

    std::atomic<int> changes{0};
    list->setChangeHandler([&](LSSharedFileList&) { ++changes; });
    // The space checks that the path survives being written to an entry and read back, as an
    // unquoted space in Exec separates the program from its arguments.
    list->addItem("/opt/tools/b c");
    // The snapshot changes only after the folder change has been noticed, so the test polls.
    // Syncing the main queue lets a delivered change be handled before each look.
    ASSERT_TRUE(WexTesting::waitUntil([&] {
        platform::dispatch::mainQueue().sync([] {});
        return list->containsItem("/opt/tools/b c");
    }));
    // Only a lower bound, so it does not matter whether one write is seen as one change or
    // several.
    EXPECT_GT(changes.load(), 0) << "changes arrive on the main queue with a new snapshot";

    list->removeItem("/usr/bin/h");   // hidden: not in the snapshot, nothing removed
    EXPECT_TRUE(std::filesystem::exists(autostart / "hidden.desktop"));
    list->removeItem("/opt/wexlo/WexloHelper");   // our own entry is never touched
    EXPECT_TRUE(std::filesystem::exists(autostart / "helper.desktop"));
    list->removeItem("/opt/tools/b c");
    ASSERT_TRUE(WexTesting::waitUntil([&] {
        platform::dispatch::mainQueue().sync([] {});
        return !list->containsItem("/opt/tools/b c");
    }));
    EXPECT_EQ(list->items(), LSSharedFileList::Items{"/usr/bin/a"});
}

} // namespace
