// The agent's ordered stop: the agent as a real process on a private session
// bus, this test as its helper. While keys arrive through the test agent's
// FIFO and the helper changes the key set again and again (each change
// installs or removes the tap), SIGTERM arrives; the agent ends with status
// 0, in time, its tap thread ended, and without a sanitizer report.

#include "media-key-tap/tests/TestHost.hpp"

#include "platform/inputtap/EvdevTapFactory.hpp"
#include "platform/posix/FileDescriptor.hpp"

#include "testing/StopUnderLoad.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KeyInterceptor {
namespace {

using namespace std::chrono_literals;
using platform::xpc::XPCObject;

bool reportedItsStatus(TestHost& host) {
    const auto messages = host.received.values();
    return std::any_of(messages.begin(), messages.end(),
                       [](const HostMessage& m) { return m.member == "eventTapStatusDidChange:"; });
}

std::size_t pressCount(TestHost& host) {
    const auto messages = host.received.values();
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [](const HostMessage& m) {
        return m.member.rfind("mediaKeyPressed:", 0) == 0;
    }));
}

// The helper's side of the load: the key set changes every few milliseconds
// and the status is asked for, until the agent is gone or stop is requested.
void changeKeySets(TestHost& host, const std::stop_token& stop) {
    bool wanted = false;
    while (!stop.stop_requested()) {
        wanted = !wanted;
        XPCObject::Array values;
        if (wanted) values = {XPCObject::int64(0), XPCObject::int64(7)};
        try {
            const auto agent = host.agent();
            agent.send("setInterceptedKeyTypes:", {XPCObject::array(std::move(values))});
            if (!wanted) agent.call("checkAccessibilityPermissionWithPrompt:reply:", {XPCObject::boolean(false)}, 2s);
        } catch (const std::exception&) {
            // The agent is ending: its connection is gone.
        }
        std::this_thread::sleep_for(10ms);
    }
}

// Key lines into the FIFO until stop is requested. The FIFO is held open for
// reading here too, so a write never meets a FIFO without a reader (no
// SIGPIPE) while the agent has no tap; a full FIFO drops the line.
void pressKeys(const std::filesystem::path& fifo, const std::stop_token& stop) {
    const platform::posix::FileDescriptor keys(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(keys);
    constexpr std::string_view lines = "0 down\n0 up\n7 down 0 42\n7 up\n";
    while (!stop.stop_requested()) {
        [[maybe_unused]] const auto written = ::write(keys.get(), lines.data(), lines.size());
        std::this_thread::sleep_for(1ms);
    }
}

TEST(KeyInterceptorStop, TestAgentEndsWithStatusZeroWhileKeysArriveAndTheKeySetChanges) {
    const int rounds = WexTesting::stopRounds();
    std::size_t presses = 0;
    for (int round = 0; round < rounds; ++round) {
        WexTesting::StopRoundHome home;
        const auto fifo = home.folder.path() / "keys";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        {
            TestHost host{[] { return platform::xpc::Transport::sessionBus(); }};
            const auto outcome = WexTesting::stopUnderLoad({
                .arguments = {WEXLO_KEY_INTERCEPTOR_TEST_AGENT, fifo.string()},
                .ready = [&](const std::string&) { return reportedItsStatus(host); },
                .load = [&](std::stop_token stop) {
                    std::jthread writer([&](std::stop_token writing) { pressKeys(fifo, writing); });
                    changeKeySets(host, stop);
                },
            });
            EXPECT_EQ(outcome.problem(), "") << "round " << round;
            // A tap thread that outlived the stop would end it with _exit, still with 0.
            EXPECT_EQ(outcome.error.find("tap thread did not end"), std::string::npos) << "round " << round;
            presses += pressCount(host);
        }
        EXPECT_TRUE(home.bus->stop());
    }
    // The load reached the tap: presses went to the helper.
    EXPECT_GT(presses, 0u);
}

TEST(KeyInterceptorStop, AgentEndsWithStatusZeroWhileItWaitsForThePermissionAndTheKeySetChanges) {
    if (platform::inputtap::EvdevTapFactory::hasAccess()) GTEST_SKIP() << "this machine's input may be tapped";
    const int rounds = WexTesting::stopRounds();
    for (int round = 0; round < rounds; ++round) {
        WexTesting::StopRoundHome home;
        {
            TestHost host{[] { return platform::xpc::Transport::sessionBus(); }};
            const auto outcome = WexTesting::stopUnderLoad({
                .arguments = {WEXLO_KEY_INTERCEPTOR},
                .ready = [&](const std::string&) { return reportedItsStatus(host); },
                .load = [&](std::stop_token stop) { changeKeySets(host, stop); },
            });
            EXPECT_EQ(outcome.problem(), "") << "round " << round;
            // A tap thread that outlived the stop would end it with _exit, still with 0.
            EXPECT_EQ(outcome.error.find("tap thread did not end"), std::string::npos) << "round " << round;
        }
        EXPECT_TRUE(home.bus->stop());
    }
}

} // namespace
} // namespace KeyInterceptor
