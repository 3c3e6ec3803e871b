// The autostart agent in a temporary autostart folder: the entry it writes,
// the statuses it reads, and the process it starts and stops.

#include "platform/loginagent/AutostartAgent.hpp"
#include "platform/loginagent/AutostartEntry.hpp"

#include "platform/posix/ChildProcess.hpp"

#include "testing/DBusMock.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::loginagent;
using WexTesting::TemporaryFolder;

namespace {

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class AutostartAgentTest : public ::testing::Test {
protected:
    // The last option captures the fixture and reads running_ at each call, so a test can name a
    // process after the agent is built.
    AutostartAgent::Options options(std::filesystem::path program) {
        return {.identifier = "org.example.WexloHelper",
                .name = "Wexlo Helper",
                .program = std::move(program),
                .environment = {"WEXLOHELPER_LAUNCH_CONTEXT", "launchAgent"},
                .icon = "wexlo",
                .autostartFolder = folder_.path() / "autostart",
                .runningProcess = [this]() -> std::optional<pid_t> { return running_; }};
    }

    TemporaryFolder folder_;
    std::optional<pid_t> running_;
};

TEST_F(AutostartAgentTest, EntriesPassTheValidatorWhateverThePath) {
    // The second path gathers what an Exec line treats specially: space, quotes, dollar, backtick,
    // backslash and percent. Neither program has to exist, since only the entry is judged.
    for (const std::string program : {"/opt/wexlo/WexloHelper", "/home/a b/it's \"$HOME\" `x` \\ 100%/WexloHelper"}) {
        AutostartAgent agent(options(program));
        agent.unmask();   // writes the entry without starting anything
        platform::posix::SpawnOptions validate;
        validate.arguments = {"/usr/bin/desktop-file-validate", agent.entryPath().string()};
        const auto result = platform::posix::ChildProcess::run(validate);
        // The validator can warn and still exit with 0, so the output must be empty as well.
        EXPECT_TRUE(result.status.exited() && result.status.value == 0 && result.output.empty())
            << program << ": " << result.output << result.error;
        struct stat info {};
        ASSERT_EQ(::stat(agent.entryPath().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u);
    }
    AutostartAgent plain(options("/opt/wexlo/WexloHelper"));
    // env sets the variable for the program, and the path is quoted even when it has nothing to
    // escape.
    EXPECT_NE(plain.entryText().find("Exec=env WEXLOHELPER_LAUNCH_CONTEXT=launchAgent \"/opt/wexlo/WexloHelper\"\n"),
              std::string::npos);
    EXPECT_NE(plain.entryText().find("\nIcon=wexlo\n"), std::string::npos);
    auto badIcon = options("/opt/wexlo/WexloHelper");
    badIcon.icon = "../wexlo";
    EXPECT_THROW(AutostartAgent{badIcon}, LoginAgentError);
    // Two layers of escaping apply. Quoting puts a backslash before a quote, dollar, backtick or
    // backslash, then the entry's string rules double each backslash: one backslash in the path
    // becomes two and then four, and a dollar ends up with two before it. The percent sign is
    // doubled instead, because a single one begins a field code.
    EXPECT_EQ(quotedExecArgument("/a\"b$c`d\\e%f"), "\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\"");
}

// The desktop's own reader of entries (GLib's, through "gio launch") starts
// the entry while its program is there and skips it once the program is
// removed, whatever the path: the entry's TryExec names the program.
TEST_F(AutostartAgentTest, TheDesktopSkipsTheEntryOnceItsProgramIsGone) {
    const auto record = folder_.path() / "started";
    for (const std::string name : {"plain", "a b/it's \"$HOME\" `x` \\ 100%"}) {
        SCOPED_TRACE(name);
        const auto program = folder_.path() / name / "WexloHelper";
        std::filesystem::create_directories(program.parent_path());
        // The script writes to a temporary name and renames it, so the record is complete once it
        // exists. Its content shows that the variable reached the program.
        std::ofstream(program) << "#!/bin/sh\necho \"$WEXLOHELPER_LAUNCH_CONTEXT\" > \"" << record.string() << ".tmp\"\nmv \""
                               << record.string() << ".tmp\" \"" << record.string() << "\"\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        AutostartAgent agent(options(program));
        agent.unmask();
        platform::posix::SpawnOptions launch;
        launch.arguments = {"/usr/bin/gio", "launch", agent.entryPath().string()};
        const auto started = platform::posix::ChildProcess::run(launch, {.timeLimit = std::chrono::seconds(60)});
        ASSERT_TRUE(started.status.exited() && started.status.value == 0) << started.output << started.error;
        ASSERT_TRUE(WexTesting::waitUntil([&] { return std::filesystem::exists(record); }));
        EXPECT_EQ(contents(record), "launchAgent\n");
        // Otherwise the second round would find the first round's record and not wait for its own.
        std::filesystem::remove(record);

        // The entry stays in place, so what the second launch meets differently is the missing
        // program.
        std::filesystem::remove(program);
        const auto skipped = platform::posix::ChildProcess::run(launch, {.timeLimit = std::chrono::seconds(60)});
        EXPECT_TRUE(skipped.status.exited() && skipped.status.value != 0)
            << "the entry of a removed program is still started: " << skipped.output << skipped.error;
    }
}

// Refused before the entry is written: a path no Exec line can hold, and a
// program that is missing or cannot run (the detached start would not say).
TEST_F(AutostartAgentTest, PathsThatCannotBeAnExecLineOrAProgramAreRefused) {
    // A file created this way gets no execute permission, so it exists but cannot run.
    const auto notExecutable = folder_.path() / "plain";
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    // In turn: a line break, a relative path, a control character, a missing file, a file without
    // execute permission and a folder.
    for (const auto& program : std::vector<std::string>{"/opt/wexlo/a\nb", "relative/WexloHelper", "/opt/\x01x",
                                                        (folder_.path() / "missing").string(), notExecutable.string(),
                                                        folder_.path().string()}) {
        AutostartAgent agent(options(program));
        EXPECT_THROW(agent.registerAgent(), LoginAgentError) << program;
        EXPECT_FALSE(std::filesystem::exists(agent.entryPath()));
    }
    auto bad = options("/opt/wexlo/WexloHelper");
    bad.identifier = "../escape";
    // The identifier is refused earlier than a program path, by the constructor already.
    EXPECT_THROW(AutostartAgent{bad}, LoginAgentError);
}

TEST_F(AutostartAgentTest, StatusReadsTheEntrysSwitches) {
    AutostartAgent agent(options("/opt/wexlo/WexloHelper"));
    EXPECT_EQ(agent.status(), LoginAgentStatus::notRegistered);
    std::filesystem::create_directories(agent.entryPath().parent_path());
    // Spaces around the key and value do not matter, and either switch can turn the entry off. The
    // last two cases hold Hidden=true in another group and in a comment, where it has no effect.
    const std::vector<std::pair<std::string, LoginAgentStatus>> cases = {
        {"[Desktop Entry]\nType=Application\nExec=x\n", LoginAgentStatus::enabled},
        {"[Desktop Entry]\nHidden=true\n", LoginAgentStatus::requiresApproval},
        {"[Desktop Entry]\nHidden = true \n", LoginAgentStatus::requiresApproval},
        {"[Desktop Entry]\nHidden=false\n", LoginAgentStatus::enabled},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", LoginAgentStatus::requiresApproval},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", LoginAgentStatus::enabled},
        {"[Desktop Action x]\nHidden=true\n[Desktop Entry]\nExec=x\n", LoginAgentStatus::enabled},
        {"# Hidden=true\n[Desktop Entry]\n", LoginAgentStatus::enabled},
    };
    for (const auto& [text, expected] : cases) {
        // The temporary stream closes at the end of the statement, so status() reads the finished
        // text.
        std::ofstream(agent.entryPath()) << text;
        EXPECT_EQ(agent.status(), expected) << text;
    }
    // The user's switch-off is lifted by writing the entry anew.
    std::ofstream(agent.entryPath()) << "[Desktop Entry]\nHidden=true\n";
    agent.unmask();
    EXPECT_EQ(agent.status(), LoginAgentStatus::enabled);
}

TEST_F(AutostartAgentTest, RegisterStartsTheProgramDetachedAndUnregisterStopsTheCheckedProcess) {
    const auto record = folder_.path() / "started";
    const auto program = folder_.path() / "helper";
    // Records the variable, the script's process id and its session id, again renamed into place
    // when complete.
    std::ofstream(program) << "#!/bin/sh\n"
                              "echo \"$WEXLOHELPER_LAUNCH_CONTEXT $$ $(ps -o sid= -p $$)\" > \""
                           << record.string() << ".tmp\"\nmv \"" << record.string() << ".tmp\" \"" << record.string()
                           << "\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    AutostartAgent agent(options(program));
    agent.registerAgent();
    EXPECT_EQ(agent.status(), LoginAgentStatus::enabled);
    ASSERT_TRUE(WexTesting::waitUntil([&] { return std::filesystem::exists(record); }));
    std::istringstream started(contents(record));
    std::string context;
    pid_t process = 0, session = 0;
    started >> context >> process >> session;
    EXPECT_EQ(context, "launchAgent");
    EXPECT_EQ(process, session) << "the agent leads a session of its own";

    // The process to stop is a child of the test, because wait() can report how a child ended; the
    // detached script above offers no such handle.
    platform::posix::SpawnOptions sleeper;
    sleeper.arguments = {"/bin/sleep", "60"};
    auto child = platform::posix::ChildProcess::spawn(sleeper);
    running_ = child.pid();
    agent.unregisterAgent();
    EXPECT_FALSE(std::filesystem::exists(agent.entryPath()));
    const auto status = child.wait();
    // Left alone, sleep would exit normally after 60 s, so an end by SIGTERM shows that the agent
    // stopped it.
    EXPECT_TRUE(status.signalled() && status.value == SIGTERM);

    running_.reset();
    EXPECT_NO_THROW(agent.unregisterAgent()) << "nothing registered and nothing running is no failure";
}

} // namespace

namespace {

TEST(AutostartEntry, ReadsTheSwitchAndTheProgramAsTheDesktopWould) {
    struct Case {
        std::string text;
        AutostartEntry expected;
    };
    // The flag says whether the entry is switched off; the path is the program, found after
    // passing over env and its assignment. In the env case the file holds four backslashes before
    // the s: the string rules leave two and the quoting rules one, while %% becomes %. In the case
    // after it, \s is a space outside quotes, so the path ends at /usr/bin/a. An unclosed quote,
    // or an Exec in another group, gives no program.
    const Case cases[] = {
        {"[Desktop Entry]\nExec=/usr/bin/a --flag %U\n", {false, "/usr/bin/a"}},
        {"[Desktop Entry]\nExec=\"/opt/a b/c\" x\n", {false, "/opt/a b/c"}},
        {"[Desktop Entry]\nExec=env WEXLOHELPER_LAUNCH_CONTEXT=launchAgent \"/opt/it\\\\\\\\s \\\\$x%%\"\n",
         {false, "/opt/it\\s $x%"}},
        {"[Desktop Entry]\nExec=/usr/bin/a\\sb\n", {false, "/usr/bin/a"}},
        {"[Desktop Entry]\nExec=\"/unclosed\n", {false, std::nullopt}},
        {"[Desktop Entry]\nHidden=true\nExec=/usr/bin/h\n", {true, "/usr/bin/h"}},
        {"[Other]\nExec=/usr/bin/o\n[Desktop Entry]\nName=n\n", {false, std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseAutostartEntry(c.text), c.expected) << c.text;

    // What the agent writes reads back as its program, whatever the path.
    for (const std::string program : {"/opt/wexlo/WexloHelper", "/home/a b/it's \"$HOME\" `x` \\ 100%/WexloHelper"}) {
        AutostartAgent agent({.identifier = "org.example.H", .name = "H", .program = program, .environment = {"A", "b"}});
        // Writing and parsing must stay inverses for these paths: changing the escaping on one
        // side alone fails here.
        EXPECT_EQ(parseAutostartEntry(agent.entryText()).program, std::filesystem::path(program));
    }
}

} // namespace
