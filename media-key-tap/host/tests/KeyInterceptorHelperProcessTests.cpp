// Real processes on a bus of the test's own: FakeKeyInterceptorHelper hosts
// the fake agent, which asks for the endpoint, attaches and sends what its
// FIFO holds; the default press handler acts on a private sound server.

#include "media-key-tap/KeyInterceptorIdentity.hpp"
#include "media-key-tap/host/tests/HelperProcessSupport.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/PulseAudioServer.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace KeyInterceptor {
namespace {

using namespace std::chrono_literals;

// The agent's report once it holds `wanted` (what it holds after the bound otherwise).
std::string reportHolding(const std::filesystem::path& path, const std::string& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        if (text.str().find(wanted) != std::string::npos || std::chrono::steady_clock::now() > deadline) {
            return text.str();
        }
        std::this_thread::sleep_for(10ms);
    }
}

TEST(KeyInterceptorHelperProcess, TheHelperHostsItsAgentUntilItEnds) {
    if (!WexTesting::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio and pactl are not installed";
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    WexTesting::PulseAudioServer sound;
    addDefaultSpeakersAtHalfVolume(sound);

    const auto fifo = folder.path() / "presses";
    const auto report = folder.path() / "report";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WexTesting::ScopedEnvironment environment;
    environment.set("PULSE_SERVER", sound.address());
    environment.set("WEXLO_FAKE_AGENT_BUS_NAME", KeyInterceptorIdentity::hostMachServiceName());
    environment.set("WEXLO_FAKE_AGENT_FIFO", fifo.string());
    environment.set("WEXLO_FAKE_AGENT_REPORT", report.string());

    platform::posix::SpawnOptions options;
    options.arguments = {WEXLO_FAKE_KEY_INTERCEPTOR_HELPER, "--agent", WEXLO_FAKE_KEY_INTERCEPTOR_AGENT, "--keys", "0,7"};
    options.error = platform::posix::ChildStream::inherit;
    auto helper = platform::posix::ChildProcess::spawn(options);
    // The agent's status at its attachment, and the helper's sound server mirrored.
    ASSERT_THAT(linesUntil(helper, {"serving", "status inactive", "audio ready"}),
                ::testing::IsSupersetOf({"serving", "status inactive", "audio ready"}));

    // The presses, written once the agent reads its FIFO (opening it waits for that).
    {
        std::ofstream presses(fifo);
        presses << "press 0 0\nstatus 2\npress 7 1\n";
    }
    EXPECT_THAT(linesUntil(helper, {"press mute repeat=1"}),
                ::testing::ElementsAre("press soundUp repeat=0", "status active", "press mute repeat=1"));
    EXPECT_THAT(sound.pactl({"get-sink-volume", "speakers"}), ::testing::HasSubstr("36864 /  56%"));
    EXPECT_THAT(sound.pactl({"get-sink-mute", "speakers"}), ::testing::HasSubstr("yes"));

    // Another process asking for the agent's endpoint gets none.
    EXPECT_EQ(endpointReplyToThisProcess(), platform::xpc::XPCObject::Array{platform::xpc::XPCObject::null()});

    const auto reported = reportHolding(report, "keys 0,7\n");
    EXPECT_THAT(reported, ::testing::HasSubstr("keys 0,7\n"));
    pid_t agent = 0;
    std::istringstream(reported.substr(reported.find("attached ") + 9)) >> agent;
    ASSERT_GT(agent, 0) << reported;

    helper.signal(SIGTERM);
    EXPECT_EQ(helper.wait(), (platform::posix::ProcessStatus{platform::posix::ProcessStatus::Kind::exited, 0}));
    errno = 0;
    EXPECT_EQ(::kill(agent, 0), -1) << "the agent outlived its helper";
    EXPECT_EQ(errno, ESRCH);
}

} // namespace
} // namespace KeyInterceptor
