/*
 * Runs the uninstall tasks one at a time against files in a temporary home and compares the
 * reported outcome with what is left on disk and what reached the trash. Each task takes the
 * fixture's shared context, so a test sets the executable, the environment and the files before it
 * builds the task. The caches and application tasks go straight through the run helper, while the
 * preferences task stops at an alert that the test answers before the outcome arrives. The last
 * test needs no files and checks which tasks each uninstall kind lists, and in what order.
 */
#include "UninstallFixture.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Uninstall/DeleteCachesUninstallTask.hpp"
#include "Wexlo/Uninstall/DeletePreferencesUninstallTask.hpp"
#include "Wexlo/Uninstall/RemoveShellAppUninstallTask.hpp"
#include "Wexlo/Uninstall/UninstallKind.hpp"

#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <sys/stat.h>
#include <unistd.h>

using namespace UninstallTesting;
using Strings = WexFoundation::LocalizedStrings;
using Wexlo::UninstallError;

namespace {

class UninstallTasks : public UninstallTest {};

// Each case gets its own folder, with the product home W inside it so that neighbours such as
// case2/outside can be watched as well. A folder that cannot be moved turns the outcome into a
// warning but does not hold back the others: in the link case ApplicationSupport is still trashed
// while the link stays.
TEST_F(UninstallTasks, CachesTaskTrashesOnlyTheProductsOwnRealFolders) {
    const std::string group = WexFoundation::wexloAppGroupIdentifier();
    struct Case {
        const char* name;
        // Lays out the case below the product home W; returns WEXLO_HOME.
        std::function<fs::path(const fs::path& W)> prepare;
        bool succeeds;
        std::vector<std::string> trashed;
        // Relative to the case folder: still there afterwards.
        std::vector<std::string> kept;
    };
    // Expected trash names are in sorted order, not in the order of removal. The keychain and
    // preferences folders must survive, since they belong to the preferences task.
    const std::vector<Case> cases{
        {"nothing present", [](const fs::path& W) { return W; }, true, {}, {}},
        {"some present",
         [&](const fs::path& W) {
             writeFile(W / "cache/assets/a.bin");
             writeFile(W / "data/GroupContainers" / group / "Logs/Wexlo.log");
             writeFile(W / "data/Keychain/x.item");
             writeFile(W / "config/Preferences/suite.plist");
             return W;
         },
         true, {group, "cache"}, {"W/data/Keychain/x.item", "W/config/Preferences/suite.plist"}},
        {"a link in place of a folder",
         [](const fs::path& W) {
             // The path goes through W and back out, so this lands beside W in the case folder.
             // Following the link would take keep.txt, which is not the product's.
             writeFile(W / "../outside/keep.txt");
             fs::create_directories(W);
             fs::create_directory_symlink(W / "../outside", W / "state");
             writeFile(W / "data/ApplicationSupport/db.sqlite");
             return W;
         },
         false, {"ApplicationSupport"}, {"outside/keep.txt", "W/state"}},
        {"a read-only parent",
         [](const fs::path& W) {
             writeFile(W / "data/ApplicationSupport/db.sqlite");
             // Moving a folder away changes its parent, so without write permission on data the
             // move of ApplicationSupport fails.
             fs::permissions(W / "data", fs::perms::owner_read | fs::perms::owner_exec);
             return W;
         },
         false, {}, {"W/data/ApplicationSupport/db.sqlite"}},
        {"the running program inside",
         [&](const fs::path& W) {
             writeFile(W / "data/ApplicationSupport/bin/Wexlo");
             // Trashing ApplicationSupport would take the running program along, so the whole
             // folder has to stay.
             context.executable = W / "data/ApplicationSupport/bin/Wexlo";
             return W;
         },
         false, {}, {"W/data/ApplicationSupport/bin/Wexlo"}},
        {"WEXLO_HOME a link to a folder",
         [](const fs::path& W) {
             writeFile(W / "cache/a.bin");
             // Here the home itself is the link. Nothing below it may go, although cache is a real
             // folder at the far end.
             fs::create_directory_symlink(W, W.parent_path() / "link");
             return W.parent_path() / "link";
         },
         false, {}, {"W/cache/a.bin"}},
        {"WEXLO_HOME a file",
         [](const fs::path& W) {
             writeFile(W.parent_path() / "file");
             return W.parent_path() / "file";
         },
         false, {}, {"file"}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Root is not held back by the missing write permission, so the move would succeed and the
        // case would prove nothing.
        if (std::string(c.name) == "a read-only parent" && ::geteuid() == 0) continue;
        const fs::path caseFolder = home() / ("case" + std::to_string(index++));
        const fs::path W = caseFolder / "W";
        fs::create_directories(W);
        // Set before prepare, which may override it; otherwise the path from "the running program
        // inside" would carry over into the next cases.
        context.executable = home() / "build/Wexlo";
        const fs::path wexloHome = c.prepare(W);
        environment.set("WEXLO_HOME", wexloHome.string());
        // The trash is shared by all cases, so it is emptied to let trashed() show this case
        // alone.
        fs::remove_all(trash());
        WexTesting::LogLines lines{[] { WexFoundation::DiskLog::flush(); }};

        Wexlo::DeleteCachesUninstallTask task(context);
        const auto outcome = run(task);

        ASSERT_TRUE(outcome) << "no outcome reported";
        if (c.succeeds) {
            EXPECT_EQ(*outcome, WexBase::Outcome<void>());
        } else {
            EXPECT_EQ(*outcome, UninstallError::warning(Strings::UNINSTALL_CACHES_NOT_DELETED_ERROR_MESSAGE()));
        }
        EXPECT_EQ(trashed(), c.trashed);
        // symlink_status looks at the link itself, so W/state counts as kept only if the link is
        // still there, whatever it points to.
        for (const auto& kept : c.kept) EXPECT_TRUE(fs::exists(fs::symlink_status(caseFolder / kept))) << kept;
        // Stays empty if no such line was logged. That differs from the "nothing present" case,
        // where the line must be logged with nothing after the colon and space.
        std::string recycled;
        for (const auto& line : lines.lines()) {
            if (line.starts_with("URLs to recycle: ")) recycled = line;
        }
        if (std::string(c.name) == "nothing present") EXPECT_EQ(recycled, "URLs to recycle: ");
        if (std::string(c.name) == "some present") {
            EXPECT_EQ(recycled, "URLs to recycle: " + (W / "cache").string() + ", " + (W / "data/GroupContainers" / group).string());
        }
        // Gives back write permission so that the temporary folder can be deleted. Most cases have
        // no data folder, hence the ignored error.
        std::error_code ignored;
        fs::permissions(W / "data", fs::perms::owner_all, ignored);
    }
    EXPECT_TRUE(Wexlo::DeleteCachesUninstallTask::processesToRestart().empty());
}

// Lays out three suites, a file that is no suite and a keychain item. The group suite is also
// installed as the shared instance for as long as the fixture lives, and groupSuite keeps it open
// so that a test can see whether a deletion reaches a suite in use.
class PreferencesTask : public UninstallTest {
protected:
    PreferencesTask() {
        prefs = platform::paths::preferencesDirectory();
        platform::defaults::Defaults::open("org.example.Wexlo", prefs)->setValue(1, "volume");
        platform::defaults::Defaults::open("org.example.WexloHelper", prefs)->setValue("x", "name");
        groupSuite = platform::defaults::Defaults::open(WexFoundation::wexloAppGroupIdentifier(), prefs);
        groupSuite->setValue(true, "isHelperAppEnabled");
        groupScope.emplace(WexFoundation::wexloGroupDefaultsInstance().install(groupSuite));
        writeFile(prefs / "notes.txt", "not a suite");
        context.keychain->add({"org.example.Wexlo", "token", std::nullopt}, {1, 2});
    }

    // Lock files are left out because they are not preferences, and the names are sorted because a
    // directory iterator promises no order.
    std::vector<std::string> preferenceFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(prefs)) {
            if (entry.path().extension() != ".lock") names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path prefs;
    std::shared_ptr<platform::defaults::Defaults> groupSuite;
    // Optional because the override can only be made once the suite has been opened in the
    // constructor body. Declared after groupSuite, it is destroyed first.
    std::optional<WexBase::SharedInstance<platform::defaults::Defaults>::ScopedOverride> groupScope;
};

// All cases share one set of files, so the order matters: the three that keep must leave
// everything for the next, and Delete comes last because it uses the files up.
TEST_F(PreferencesTask, AsksWithKeepAsDefaultAndEscapeAndDeletesOnlyOnDelete) {
    const std::string group = WexFoundation::wexloAppGroupIdentifier();
    EXPECT_EQ(Wexlo::DeletePreferencesUninstallTask::domainsToDelete(),
              (std::vector<std::string>{"org.example.Wexlo", "org.example.WexloHelper", group}));

    struct Case {
        const char* name;
        std::function<void()> answer;
        bool deletes;
    };
    // Return presses the default button, which is button 0, so it gives the same answer as Keep.
    // An alert taken away without an answer must count as keeping too.
    const std::vector<Case> cases{
        {"Keep", [&] { alerts->answer(0); }, false},
        {"Return (the default button)", [&] { alerts->answer(0); }, false},
        {"taken away", [&] { alerts->dismissAll(); }, false},
        {"Delete", [&] { alerts->answer(1); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wexlo::DeletePreferencesUninstallTask task(context);
        EXPECT_EQ(task.localizedTitle(), "Delete Local Preferences");
        std::optional<WexBase::Outcome<void>> outcome;
        // perform returns with the alert still open, so outcome is empty at this point; it is
        // filled after c.answer() and drain().
        platform::dispatch::mainQueue().sync([&] {
            task.perform([&](const WexBase::Outcome<void>& reported) { outcome = reported; });
        });
        ASSERT_EQ(alerts->openCount(), 1u);
        const auto alert = alerts->presented().back();
        EXPECT_EQ(alert.messageText, Strings::UNINSTALL_DELETE_PREFERENCES_CONFIRMATION_TITLE());
        EXPECT_EQ(alert.informativeText, Strings::UNINSTALL_DELETE_PREFERENCES_CONFIRMATION_MESSAGE() + "\n\n" +
                                             Strings::UNINSTALL_DELETE_PREFERENCES_CONTINUE_PROMPT());
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Keep Preferences", "Delete Preferences"}));
        // Escape leads to button 0, Keep Preferences, and only button 1 is marked destructive, so
        // a stray key press deletes nothing.
        EXPECT_EQ(alert.escapeButton, 0u);
        EXPECT_EQ(alert.destructiveButton, 1u);
        EXPECT_EQ(alert.style, platform::ui::Alert::Style::critical);
        c.answer();
        drain();

        ASSERT_TRUE(outcome);
        const bool keychainItemLeft = context.keychain->read({"org.example.Wexlo", std::nullopt, std::nullopt}).has_value();
        if (c.deletes) {
            EXPECT_EQ(*outcome, WexBase::Outcome<void>());
            EXPECT_EQ(preferenceFiles(), std::vector<std::string>{"notes.txt"});
            // Read through the instance opened before the deletion: removing the file alone would
            // leave the old value in memory here.
            EXPECT_EQ(groupSuite->value("isHelperAppEnabled"), std::nullopt) << "the running suite heard it";
            EXPECT_FALSE(keychainItemLeft);
        } else {
            // Keeping is reported as a cancellation and not as success, which lets a caller tell
            // the two apart.
            EXPECT_EQ(*outcome, UninstallError::cancelled());
            EXPECT_EQ(preferenceFiles(), (std::vector<std::string>{group + ".plist", "notes.txt", "org.example.Wexlo.plist",
                                                                   "org.example.WexloHelper.plist"}));
            EXPECT_TRUE(keychainItemLeft);
        }
    }
}

class ApplicationTask : public UninstallTest {
protected:
    // Sets the executable before the task is built, because the tests vary nothing else in the
    // context. The empty title is checked on each run.
    std::optional<WexBase::Outcome<void>> runFor(const fs::path& executable) {
        context.executable = executable;
        Wexlo::RemoveShellAppUninstallTask task(context);
        EXPECT_EQ(task.localizedTitle(), "");
        return run(task);
    }
    // The expected warning carries the full path of the executable, so a message that names
    // another file does not compare equal.
    static UninstallError failureFor(const fs::path& executable) {
        return UninstallError::warning(WexFoundation::FormatString::format(
            Strings::UNINSTALL_DELETE_SHELL_APP_ERROR_MESSAGE_FORMAT(), executable.string()));
    }
};

// A package's program is left to the package manager, and the user is told
// how it removes it (a note, not an error).
TEST_F(ApplicationTask, ADistributionInstallIsNeverTouched) {
    // A real system file, so the check that it still exists afterwards means something.
    const auto outcome = runFor("/usr/bin/true");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, UninstallError::note(Wexlo::WexloStrings::loc_UninstallPackageInstallMessage()));
    EXPECT_TRUE(fs::exists("/usr/bin/true"));
    EXPECT_NE(Wexlo::WexloStrings::loc_UninstallPackageInstallMessage().find("sudo apt remove wexlo"), std::string::npos);
}

// Without a manifest the task cannot know which files belong to the install, so it removes none,
// not even the executable, and reports the failure.
TEST_F(ApplicationTask, WithoutAManifestNothingIsRemoved) {
    writeFile(home() / "build/Wexlo");
    const auto outcome = runFor(home() / "build/Wexlo");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, failureFor(home() / "build/Wexlo"));
    EXPECT_TRUE(fs::exists(home() / "build/Wexlo"));
    EXPECT_TRUE(trashed().empty());
}

TEST_F(ApplicationTask, ALocalInstallGoesToTheTrashFileByFileFromItsManifest) {
    const fs::path prefix = home() / "prefix";
    const std::vector<fs::path> installed{prefix / "bin/Wexlo", prefix / "libexec/wexlo/WexloHelper",
                                          prefix / "share/wexlo/FeedbackPrivacy.html"};
    for (const auto& file : installed) writeFile(file);
    writeFile(prefix / "bin/someone-elses-tool");
    std::string manifest;
    for (const auto& file : installed) manifest += file.string() + "\n";
    writeFile(prefix / "share/wexlo/install_manifest.txt", manifest);

    const auto outcome = runFor(prefix / "bin/Wexlo");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, WexBase::Outcome<void>());
    EXPECT_EQ(trashed(), (std::vector<std::string>{"FeedbackPrivacy.html", "Wexlo", "WexloHelper", "install_manifest.txt"}));
    EXPECT_TRUE(fs::exists(prefix / "bin/someone-elses-tool"));
}

// The second entry begins with the prefix as text, but its ".." leads to home()/precious.txt, so
// comparing the strings alone would let it through. The third is no absolute path. Both are
// refused and make the outcome a failure, while the valid entry and the manifest still go to the
// trash.
TEST_F(ApplicationTask, AManifestNamingAFileOutsideThePrefixLeavesItAndFails) {
    const fs::path prefix = home() / "prefix";
    writeFile(prefix / "bin/Wexlo");
    writeFile(home() / "precious.txt");
    writeFile(prefix / "share/wexlo/install_manifest.txt",
              (prefix / "bin/Wexlo").string() + "\n" + (prefix / "../precious.txt").string() + "\nrelative/file\n");

    const auto outcome = runFor(prefix / "bin/Wexlo");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, failureFor(prefix / "bin/Wexlo"));
    EXPECT_TRUE(fs::exists(home() / "precious.txt"));
    EXPECT_EQ(trashed(), (std::vector<std::string>{"Wexlo", "install_manifest.txt"}));
}

TEST(UninstallKinds, ThreeKindsWithTheirTasksAndTextsEqualByIdAlone) {
    using Wexlo::UninstallKind;
    // Joins the task names in list order, so a changed order fails the comparisons as surely as a
    // missing task.
    const auto names = [](const UninstallKind& kind) {
        std::string joined;
        for (const auto& type : kind.taskTypes) joined += (joined.empty() ? "" : ",") + type.name;
        return joined;
    };
    EXPECT_EQ(names(UninstallKind::dataCleanup()), "RemoveWexloHelperTask,DeletePreferencesUninstallTask,DeleteCachesUninstallTask");
    EXPECT_EQ(names(UninstallKind::basicUninstall()), "RemoveWexloHelperTask,RemoveShellAppUninstallTask");
    EXPECT_EQ(names(UninstallKind::fullUninstall()),
              "RemoveWexloHelperTask,DeletePreferencesUninstallTask,DeleteCachesUninstallTask,RemoveShellAppUninstallTask");
    EXPECT_EQ(UninstallKind::dataCleanup().localizedTitle, "Reset Data");
    EXPECT_EQ(UninstallKind::fullUninstall().localizedFinalMessage, "Uninstall completed.");
    EXPECT_EQ(UninstallKind::basicUninstall().localizedFinalMessage, "Uninstall completed.");

    // Shares only the id with the real kind; title, texts and task list all differ. Equal kinds
    // must also hash alike, or lookups in hashed containers would miss them.
    const UninstallKind lookalike{"dataCleanup", "Other", "", "", {}};
    EXPECT_EQ(lookalike, UninstallKind::dataCleanup());
    EXPECT_EQ(std::hash<UninstallKind>()(lookalike), std::hash<UninstallKind>()(UninstallKind::dataCleanup()));
    EXPECT_NE(UninstallKind::basicUninstall(), UninstallKind::fullUninstall());
}

} // namespace
