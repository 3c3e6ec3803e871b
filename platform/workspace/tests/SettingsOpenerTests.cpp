/*
 * Runs SettingsOpener against a temporary folder of stub shell scripts named like the settings
 * programs. Most checks only compare the command chosen for a desktop string and a page, which
 * starts nothing. The first test also opens pages for real and reads back the arguments that a
 * stub recorded. Each opener takes its search path and desktop from its options, so the expected
 * commands do not depend on the desktop that runs the tests.
 */
#include "platform/workspace/SettingsOpener.hpp"

#include "testing/DBusMock.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>

namespace platform::workspace {
namespace {

// A folder of stub programs that write their arguments to <name>.args.
class SettingsStubs {
public:
    void add(const std::string& name) {
        const auto program = folder.path() / name;
        // The stub writes to a .tmp name and then renames it, so a test that polls sees either no
        // .args file or a complete one. Each argument takes a line of its own: a run with the
        // argument privacy leaves "privacy\n".
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (folder.path() / (name + ".args")).string()
                               << ".tmp\" && mv \"" << (folder.path() / (name + ".args")).string() << ".tmp\" \""
                               << (folder.path() / (name + ".args")).string() << "\"\n";
        ::chmod(program.c_str(), 0755);
    }
    // A file that does not exist reads as an empty string, which the tests take to mean that the
    // stub has not run.
    std::string argumentsOf(const std::string& name) const {
        std::ifstream in(folder.path() / (name + ".args"));
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Puts a relative folder and an empty entry before the stub folder. The expected commands name
    // the absolute stub folder, so the search has to pass over both.
    std::string path() const { return "relative/bin::" + folder.path().string(); }

    WexTesting::TemporaryFolder folder;
};

TEST(SettingsOpener, RunsTheDesktopsProgramWithAFixedPage) {
    SettingsStubs stubs;
    stubs.add("gnome-control-center");
    stubs.add("systemsettings");
    const auto gnome = (stubs.folder.path() / "gnome-control-center").string();
    const auto kde = (stubs.folder.path() / "systemsettings").string();

    struct Case {
        const char* desktop;
        SettingsTarget target;
        std::optional<std::vector<std::string>> command;
    };
    // Both stubs are installed, so the rows differ only in desktop and page. The first desktop is
    // a colon-separated list in which GNOME comes second; the last is empty and still expects
    // GNOME's program.
    const std::vector<Case> cases{
        {"ubuntu:GNOME", SettingsTarget::privacy, std::vector<std::string>{gnome, "privacy"}},
        {"GNOME", SettingsTarget::bluetooth, std::vector<std::string>{gnome, "bluetooth"}},
        {"GNOME", SettingsTarget::notifications, std::vector<std::string>{gnome, "notifications"}},
        {"KDE", SettingsTarget::bluetooth, std::vector<std::string>{kde, "kcm_bluetooth"}},
        {"KDE", SettingsTarget::notifications, std::vector<std::string>{kde, "kcm_notifications"}},
        // KDE has no privacy page: GNOME's program, when installed, opens it.
        {"KDE", SettingsTarget::privacy, std::vector<std::string>{gnome, "privacy"}},
        {"", SettingsTarget::bluetooth, std::vector<std::string>{gnome, "bluetooth"}},
    };
    for (const auto& row : cases) {
        const SettingsOpener opener({.searchPath = stubs.path(), .currentDesktop = std::string(row.desktop)});
        EXPECT_EQ(opener.command(row.target), row.command) << row.desktop;
    }

    const SettingsOpener opener({.searchPath = stubs.path(), .currentDesktop = std::string("KDE")});
    ASSERT_TRUE(opener.open(SettingsTarget::notifications));
    // The program runs in a process of its own, so open() can return before the record exists.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return !stubs.argumentsOf("systemsettings").empty(); }));
    EXPECT_EQ(stubs.argumentsOf("systemsettings"), "kcm_notifications\n");
    // Computing the commands above must not have started this stub. The wait further down also
    // relies on the empty record: an earlier one would end it at once.
    EXPECT_EQ(stubs.argumentsOf("gnome-control-center"), "");

    // A program asked for just before its opener goes still starts.
    auto gone = std::make_unique<SettingsOpener>(
        SettingsOpener::Options{.searchPath = stubs.path(), .currentDesktop = std::string("GNOME")});
    ASSERT_TRUE(gone->open(SettingsTarget::bluetooth));
    gone.reset();
    ASSERT_TRUE(WexTesting::waitUntil([&] { return !stubs.argumentsOf("gnome-control-center").empty(); }));
    EXPECT_EQ(stubs.argumentsOf("gnome-control-center"), "bluetooth\n");
}

TEST(SettingsOpener, WithoutAProgramThereIsNoPageToOpen) {
    SettingsStubs stubs;
    stubs.add("systemsettings");
    // The desktop says GNOME but only KDE's program is installed: Bluetooth falls back to it,
    // while privacy has no KDE page to fall back to.
    const SettingsOpener kdeOnly({.searchPath = stubs.path(), .currentDesktop = std::string("GNOME")});
    EXPECT_FALSE(kdeOnly.canOpen(SettingsTarget::privacy));
    EXPECT_TRUE(kdeOnly.canOpen(SettingsTarget::bluetooth));

    // Relative folders of PATH are never searched, nor non-executable files.
    std::filesystem::create_directories(stubs.folder.path() / "relative");
    // Written without chmod, so the file has the right name but no execute permission. The last
    // check asks kdeOnly again because its search path, unlike that of the opener below, includes
    // this folder.
    std::ofstream(stubs.folder.path() / "gnome-control-center") << "not a program";
    const SettingsOpener none({.searchPath = "relative:" + (stubs.folder.path() / "missing").string(),
                               .currentDesktop = std::string("GNOME")});
    for (const auto target : {SettingsTarget::privacy, SettingsTarget::bluetooth, SettingsTarget::notifications}) {
        EXPECT_FALSE(none.canOpen(target));
        EXPECT_FALSE(none.open(target));
    }
    EXPECT_FALSE(kdeOnly.canOpen(SettingsTarget::privacy)) << "a file that is not executable is no program";
}

// Blueman's manager opens Bluetooth only, with no page argument, and only
// when neither desktop's program is installed, whatever the desktop says.
TEST(SettingsOpener, BluemanIsTheLastWayToTheBluetoothSettings) {
    SettingsStubs stubs;
    stubs.add("blueman-manager");
    const auto blueman = (stubs.folder.path() / "blueman-manager").string();
    for (const char* desktop : {"GNOME", "KDE", "XFCE", ""}) {
        const SettingsOpener opener({.searchPath = stubs.path(), .currentDesktop = std::string(desktop)});
        EXPECT_EQ(opener.command(SettingsTarget::bluetooth), (std::vector<std::string>{blueman})) << desktop;
        EXPECT_FALSE(opener.canOpen(SettingsTarget::privacy)) << desktop;
        EXPECT_FALSE(opener.canOpen(SettingsTarget::notifications)) << desktop;
    }
    // Blueman stays installed, and XFCE matches neither desktop, yet KDE's program must now win.
    stubs.add("systemsettings");
    const SettingsOpener xfce({.searchPath = stubs.path(), .currentDesktop = std::string("XFCE")});
    EXPECT_EQ(xfce.command(SettingsTarget::bluetooth),
              (std::vector<std::string>{(stubs.folder.path() / "systemsettings").string(), "kcm_bluetooth"}));
}

} // namespace
} // namespace platform::workspace
