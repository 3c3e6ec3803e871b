// The two real halves as processes on a bus of the test's own:
// FakeKeyInterceptorHelper (the host library under the helper's identity)
// starts KeyInterceptorTestAgent (the agent's service and host link, with a
// tap fed from a FIFO), and the default press handler acts on a private sound
// server. This test executable is a stranger to both.

#include "media-key-tap/KeyInterceptorIdentity.hpp"
#include "media-key-tap/host/tests/HelperProcessSupport.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/PulseAudioServer.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KeyInterceptor {
namespace {

using namespace std::chrono_literals;

// The one process whose parent is `parent` (none when there is none or more than one).
std::optional<pid_t> onlyChildOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        std::getline(file, stat);
        // "pid (name) state ppid ...": the name may hold spaces and ")".
        const auto end = stat.rfind(')');
        if (end == std::string::npos) continue;
        char state = 0;
        pid_t parentOfEntry = 0;
        std::istringstream(stat.substr(end + 1)) >> state >> parentOfEntry;
        if (parentOfEntry == parent) children.push_back(std::stoi(name));
    }
    if (children.size() != 1) return std::nullopt;
    return children.front();
}

// A field of /proc/<pid>/status as a number; -1 when it is not there.
long statusField(pid_t process, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    }
    return -1;
}

// The processes log to standard error only when no journal takes the lines.
bool logsReachStandardError() { return ::access("/run/systemd/journal/socket", W_OK) != 0; }

class KeyInterceptorJoinedProcess : public ::testing::Test {
protected:
    KeyInterceptorJoinedProcess() : bus(folder.path(), "") {}

    void SetUp() override {
        // The host starts the agent without arguments: the test agent then
        // takes its FIFO from the environment it inherits through the helper.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        environment.set("WEXLO_TEST_AGENT_FIFO", fifo.string());
        // No sound server unless a test starts one: the helper never reaches this user's.
        environment.set("PULSE_SERVER", "unix:" + (folder.path() / "no-sound-server").string());
    }

    platform::posix::ChildProcess startHelper(const char* helper, const std::string& keys) {
        platform::posix::SpawnOptions options;
        options.arguments = {helper, "--agent", WEXLO_KEY_INTERCEPTOR_TEST_AGENT, "--keys", keys};
        // Both pipes: the agent writes its log lines to the helper's standard error.
        options.error = platform::posix::ChildStream::pipe;
        return platform::posix::ChildProcess::spawn(options);
    }

    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus;
    WexTesting::ScopedEnvironment environment;
    const std::filesystem::path fifo = folder.path() / "keys";
};

TEST_F(KeyInterceptorJoinedProcess, TheHelperRunsTheConfinedAgentWhichEndsWithIt) {
    if (!WexTesting::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio and pactl are not installed";
    WexTesting::PulseAudioServer sound;
    addDefaultSpeakersAtHalfVolume(sound);
    environment.set("PULSE_SERVER", sound.address());

    auto helper = startHelper(WEXLO_FAKE_KEY_INTERCEPTOR_HELPER, "0,7");
    // The agent attached and tapping the wanted keys; the sound server mirrored.
    ASSERT_THAT(linesUntil(helper, {"serving", "status active", "audio ready"}),
                ::testing::IsSupersetOf({"serving", "status active", "audio ready"}))
        << helper.errorText();
    const auto agent = onlyChildOf(helper.pid());
    ASSERT_TRUE(agent.has_value());
    EXPECT_EQ(statusField(*agent, "Seccomp"), 2);
    EXPECT_EQ(statusField(*agent, "NoNewPrivs"), 1);

    // Opening the FIFO waits for the agent's tap. Key type 1 is not wanted:
    // it passes and is not reported; each down of a wanted key is a press.
    {
        std::ofstream keys(fifo);
        keys << "0 down\n0 up\n1 down\n1 up\n7 down 131072 99\n7 up\n" << std::flush;
    }
    EXPECT_THAT(linesUntil(helper, {"press mute repeat=0"}),
                ::testing::ElementsAre("press soundUp repeat=0", "press mute repeat=0"));
    EXPECT_THAT(sound.pactl({"get-sink-volume", "speakers"}), ::testing::HasSubstr("36864 /  56%"));
    EXPECT_THAT(sound.pactl({"get-sink-mute", "speakers"}), ::testing::HasSubstr("yes"));

    // Another process asking for the agent's endpoint gets none.
    EXPECT_EQ(endpointReplyToThisProcess(), platform::xpc::XPCObject::Array{platform::xpc::XPCObject::null()});

    // The helper killed: nobody stops the agent, it leaves by itself. The
    // private bus made this test the orphaned agent's new parent.
    helper.signal(SIGKILL);
    EXPECT_TRUE(helper.wait().signalled());
    const auto status = WexTesting::waitForExit(*agent, 10s);
    ASSERT_TRUE(status.has_value()) << "the agent outlived its helper";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST_F(KeyInterceptorJoinedProcess, TheAgentRefusesAHelperOfAnotherIdentity) {
    if (!logsReachStandardError()) GTEST_SKIP() << "the journal takes the processes' log lines";
    auto helper = startHelper(WEXLO_FAKE_KEY_INTERCEPTOR_IMPOSTOR_HELPER, "0");
    const std::string ended = "The media-key agent ended by itself (status 0)";
    helper.readUntil(std::chrono::steady_clock::now() + 20s,
                     [&] { return helper.errorText().find(ended) != std::string::npos; });
    const auto& log = helper.errorText();
    EXPECT_THAT(log, ::testing::HasSubstr(ended));
    // The connection's own peer check refuses the name's owner before any call.
    EXPECT_THAT(log, ::testing::HasSubstr("Exiting: endpoint provider error: The service " +
                                          KeyInterceptorIdentity::hostMachServiceName() + " was refused"));
    EXPECT_THAT(helper.outputText(), ::testing::Not(::testing::HasSubstr("status active")));

    helper.signal(SIGTERM);
    const auto status = helper.wait();
    helper.readUntil(std::chrono::steady_clock::now() + 1s);
    EXPECT_EQ(status, (platform::posix::ProcessStatus{platform::posix::ProcessStatus::Kind::exited, 0}))
        << helper.errorText();
}

} // namespace
} // namespace KeyInterceptor
