/*
 * Tests the workspace against folders and processes made for the purpose. WorkspaceFixture writes
 * desktop entries under temporary home and system folders and builds a DesktopWorkspace over them,
 * with a made-up process root and, for players, an in-memory media remote. The ProcessExitWatch
 * tests fork real children; the last test drives InMemoryWorkspace alone. Callbacks arrive on a
 * queue and push into an Inbox, where the test waits for them, so an Inbox must outlive the watch
 * or token that feeds it.
 */
#include "platform/workspace/DesktopEntry.hpp"
#include "platform/workspace/DesktopWorkspace.hpp"
#include "platform/workspace/InMemoryWorkspace.hpp"
#include "platform/workspace/ProcessExitWatch.hpp"

#include "platform/mediaremote/InMemoryMediaRemote.hpp"
#include "platform/mediaremote/MediaRemoteNames.hpp"

#include "platform/dispatch/NotificationCenter.hpp"

#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::workspace {
namespace {

using platform::dispatch::DispatchQueue;

struct WorkspaceFixture : ::testing::Test {
    // Members are initialized in this order: home and system take their paths from folder.
    WexTesting::TemporaryFolder folder;
    std::filesystem::path home = folder.path() / "home";
    std::filesystem::path system = folder.path() / "system";
    DispatchQueue queue{"WorkspaceTests"};

    // Writes the group header itself, so text holds only keys. relative may name a subfolder,
    // which is created.
    void entry(const std::filesystem::path& root, const std::string& relative, const std::string& text) {
        const auto path = root / "applications" / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "[Desktop Entry]\n" << text;
    }

    // home is listed before system, which gives it precedence. processRoot takes the place of
    // /proc, so the machine's own processes do not count.
    DesktopWorkspace workspace(std::shared_ptr<platform::mediaremote::MediaRemote> remote = nullptr,
                               platform::dispatch::NotificationCenter* center = nullptr) {
        return DesktopWorkspace({.dataDirectories = {home, system},
                                 .mediaRemote = std::move(remote),
                                 .center = center,
                                 .processRoot = folder.path() / "proc"});
    }
};

TEST_F(WorkspaceFixture, EntriesAreApplicationsByPrecedence) {
    entry(home, "org.example.Both.desktop", "Type=Application\nName=Home\nExec=true\n");
    entry(system, "org.example.Both.desktop", "Type=Application\nName=System\nExec=true\n");
    // Hidden=true in home also masks the system entry of that identifier, so neither is listed.
    entry(home, "org.example.Hidden.desktop", "Type=Application\nName=Hidden\nHidden=true\n");
    entry(system, "org.example.Hidden.desktop", "Type=Application\nName=Shown\n");
    // A subfolder becomes a prefix joined by a dash: kde/viewer.desktop is kde-viewer.
    entry(system, "kde/viewer.desktop", "Type=Application\nName=Viewer\nName[de]=Betrachter\nExec=true %f\n");
    // None of these four is listed: no Name, a type other than Application, a Name that is not
    // UTF-8 (the lone byte E9), and a file name with characters an identifier may not hold.
    entry(system, "org.example.Nameless.desktop", "Type=Application\nExec=true\n");
    entry(system, "org.example.Link.desktop", "Type=Link\nName=Link\nURL=https://example.org\n");
    entry(system, "org.example.Latin1.desktop", "Type=Application\nName=Caf\xe9\n");
    entry(system, "bad name!.desktop", "Type=Application\nName=Bad\n");
    WexTesting::ScopedEnvironment environment;
    environment.set("LANGUAGE", "de");
    environment.set("LC_ALL", "C.UTF-8");
    const auto desktop = workspace();

    std::map<std::string, std::string> names;
    for (const auto& application : desktop.applications()) names[application.identifier] = application.name;
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"org.example.Both", "Home"}, {"kde-viewer", "Betrachter"}}));

    const auto viewer = desktop.applicationForIdentifier("kde-viewer");
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->desktopFile, system / "applications/kde/viewer.desktop");
    // The field code %f is not part of the program, so the name is true.
    EXPECT_TRUE(viewer->executable && viewer->executable->filename() == "true");
    // An entry beside the applications folder is out of reach, also through "..".
    std::ofstream(system / "outside.desktop") << "[Desktop Entry]\nType=Application\nName=Outside\n";
    // None of these may resolve. Reading dashes as folders would turn kde-..-..-outside into
    // applications/kde/../../outside.desktop, which is the file just written; the Hidden and
    // Nameless entries exist but do not count as applications.
    for (const auto* identifier : {"kde/viewer", "../system/applications/org.example.Both", "org.example.Hidden",
                                   "org.example.Nameless", "", "/etc/passwd", "kde-..-..-outside"})
        EXPECT_FALSE(desktop.applicationForIdentifier(identifier)) << identifier;
}

// The Icon key comes as written, localized; an empty one reads as absent.
TEST_F(WorkspaceFixture, AnEntryCarriesItsIconAsWritten) {
    entry(system, "named.desktop", "Type=Application\nName=Named\nIcon=org.example.Named\nIcon[de]=benannt\n");
    entry(system, "path.desktop", "Type=Application\nName=Path\nIcon=/opt/path/icon.png\n");
    entry(system, "empty.desktop", "Type=Application\nName=Empty\nIcon=\n");
    WexTesting::ScopedEnvironment environment;
    environment.set("LANGUAGE", "de");
    environment.set("LC_ALL", "C.UTF-8");
    const auto iconOf = [&](const std::string& name) {
        const auto read = readDesktopEntry(name, system / "applications" / (name + ".desktop"));
        return read ? read->icon : std::nullopt;
    };
    // LANGUAGE is de, so Icon[de] is taken over the plain Icon.
    EXPECT_EQ(iconOf("named"), "benannt");
    EXPECT_EQ(iconOf("path"), "/opt/path/icon.png");
    EXPECT_EQ(iconOf("empty"), std::nullopt);
}

TEST_F(WorkspaceFixture, LaunchingStartsTheEntryFoundAgainByIdentifier) {
    const auto marker = folder.path() / "marker";
    entry(home, "org.example.Marker.desktop",
          "Type=Application\nName=Marker\nExec=/bin/sh -c \"echo started > " + marker.string() + "\"\n");
    auto desktop = workspace();
    WexTesting::Inbox<std::optional<std::string>> outcomes;
    desktop.openApplication("org.example.Marker", queue, [&](auto failure) { outcomes.push(failure); });
    desktop.openApplication("org.example.Absent", queue, [&](auto failure) { outcomes.push(failure); });
    const auto got = outcomes.waitFor(2);
    ASSERT_EQ(got.size(), 2U);
    // Marker ends with none and Absent with a failure text. The count holds in whichever order the
    // two completions arrive.
    EXPECT_EQ(std::count(got.begin(), got.end(), std::nullopt), 1);
    // A completion without failure says only that the program started. The shell creates the file
    // before echo writes to it, so the size is checked as well as the existence.
    EXPECT_TRUE(WexTesting::waitUntil([&] { return std::filesystem::exists(marker) && std::filesystem::file_size(marker) > 0; }));
}

TEST_F(WorkspaceFixture, RunningIsAPlayerWithTheIdentifierElseAProcessOfTheProgram) {
    entry(home, "org.example.Sleeper.desktop", "Type=Application\nName=Sleeper\nExec=sleep 100\n");
    entry(home, "org.example.Player.desktop", "Type=Application\nName=Player\nExec=true\n");
    // Resolved, because an exe link in /proc names the real file and not a link to it.
    const auto sleep = std::filesystem::canonical("/usr/bin/sleep");
    // Only 120 may match Sleeper: 121 runs another program, and self has the right program but is
    // not a process number.
    for (const auto& [pid, program] : std::vector<std::pair<std::string, std::filesystem::path>>{
             {"120", sleep}, {"121", "/usr/bin/true"}, {"self", sleep}}) {
        std::filesystem::create_directories(folder.path() / "proc" / pid);
        std::filesystem::create_symlink(program, folder.path() / "proc" / pid / "exe");
    }
    platform::dispatch::NotificationCenter center;
    auto remote = std::make_shared<platform::mediaremote::InMemoryMediaRemote>(&center);
    remote->addOrigin({.uniqueIdentifier = 1, .displayName = "Desk", .isLocal = true});
    remote->setClients(1, {{.key = ":1.5", .bundleIdentifier = "org.example.Player", .processIdentifier = 77}});
    const auto desktop = workspace(remote, &center);
    EXPECT_EQ(desktop.runningApplications("org.example.Sleeper"),
              (std::vector<RunningApplication>{{.identifier = "org.example.Sleeper", .processIdentifier = 120}}));
    // Process 121 runs /usr/bin/true, the program of Player's Exec, yet only the remote's 77 is
    // expected: a player with the identifier goes before the search by program.
    EXPECT_EQ(desktop.runningApplications("org.example.Player"),
              (std::vector<RunningApplication>{{.identifier = "org.example.Player", .processIdentifier = 77}}));
    EXPECT_TRUE(desktop.runningApplications("org.example.Absent").empty());
}

TEST_F(WorkspaceFixture, APlayerLeavingTheBusIsATermination) {
    platform::dispatch::NotificationCenter center;
    auto remote = std::make_shared<platform::mediaremote::InMemoryMediaRemote>(&center);
    remote->addOrigin({.uniqueIdentifier = 1, .displayName = "Desk", .isLocal = true});
    remote->setClients(1, {{.key = ":1.5", .bundleIdentifier = "org.example.A"},
                           {.key = ":1.6", .bundleIdentifier = "org.example.B"}});
    auto desktop = workspace(remote, &center);
    WexTesting::Inbox<std::string> ended;
    auto token = desktop.observeTerminations(queue, [&](const std::string& identifier) { ended.push(identifier); });
    // The new list lacks A and still holds B, so A alone is expected as ended.
    remote->setClients(1, {{.key = ":1.6", .bundleIdentifier = "org.example.B"}});
    remote->post(platform::mediaremote::kMRMediaRemoteNowPlayingApplicationDidChangeNotification, {});
    EXPECT_EQ(ended.waitFor(1), (std::vector<std::string>{"org.example.A"}));
}

// A child that waits until it is killed.
pid_t waitingChild() {
    // The child must not return from here, or it would go on running the tests; _exit also skips
    // the exit handlers copied from the parent. Whoever calls this has to kill and reap the child.
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    return child;
}

TEST(ProcessExitWatch, HearsAnExitAlsoOneBeforeTheWatchWasArmed) {
    DispatchQueue queue("ProcessExitWatchTests");
    const pid_t child = waitingChild();
    WexTesting::Inbox<int> exits;
    auto watch = ProcessExitWatch::start(child, queue, [&] { exits.push(1); });
    ASSERT_TRUE(watch);
    EXPECT_TRUE(exits.waitFor(1, std::chrono::milliseconds(100)).empty());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(exits.waitFor(1).size(), 1U);

    // Reaped already: pidfd_open finds nothing, and the exit is reported at once.
    auto late = ProcessExitWatch::start(child, queue, [&] { exits.push(2); });
    ASSERT_TRUE(late);
    // The inbox still holds the 1 of the first watch, so two values are awaited.
    EXPECT_EQ(exits.waitFor(2), (std::vector<int>{1, 2}));
}

TEST(ProcessExitWatch, AnEndedWatchReportsNothing) {
    DispatchQueue queue("ProcessExitWatchTests");
    const pid_t child = waitingChild();
    WexTesting::Inbox<int> exits;
    // The temporary watch is destroyed in this statement, which joins its waiter before the child
    // is killed.
    ProcessExitWatch::start(child, queue, [&] { exits.push(1); }).reset();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(exits.waitFor(1, std::chrono::milliseconds(200)).empty());
}

TEST(InMemoryWorkspace, ScriptsApplicationsLaunchesAndTerminations) {
    InMemoryWorkspace workspace;
    DispatchQueue queue("InMemoryWorkspaceTests");
    workspace.addApplication({.identifier = "org.example.Player", .name = "Player"});
    workspace.setRunning("org.example.Player", {42});
    EXPECT_EQ(workspace.runningApplications("org.example.Player").size(), 1U);
    EXPECT_FALSE(workspace.applicationForIdentifier("../org.example.Player"));
    WexTesting::Inbox<std::string> events;
    auto token = workspace.observeTerminations(queue, [&](const std::string& id) { events.push("ended " + id); });
    // The launch below then completes with this text instead of none.
    workspace.setLaunchFailure("refused");
    workspace.openApplication("org.example.Player", queue, [&](auto failure) { events.push(failure.value_or("started")); });
    workspace.terminate("org.example.Player");
    const auto got = events.waitFor(2);
    // Compared as a set, so either order of the two events passes.
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), (std::set<std::string>{"refused", "ended org.example.Player"}));
    EXPECT_TRUE(workspace.runningApplications("org.example.Player").empty());
    // A launch that failed is recorded too.
    EXPECT_EQ(workspace.launched(), (std::vector<std::string>{"org.example.Player"}));
}

} // namespace
} // namespace platform::workspace
