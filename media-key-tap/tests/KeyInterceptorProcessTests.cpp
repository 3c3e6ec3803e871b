/*
 * Runs the agent as a separate executable and checks it from outside: by the messages it sends, by
 * its /proc status and by its exit code. The fixture sets up a private bus and a host on it, and
 * startAgent returns once the agent has attached. Tests then choose key types, feed input or ask
 * for the permission, and finish by letting the host leave, which must make the agent exit by
 * itself. The first test needs none of this and covers the text format that the FIFO feeds to the
 * test agent.
 */
#include "media-key-tap/testagent/FifoEventTap.hpp"
#include "media-key-tap/tests/TestHost.hpp"

#include "platform/inputtap/EvdevTapFactory.hpp"

#include "testing/PrivateSessionBus.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The agent as a real process on a private session bus, with this test as
// its helper (the test executable carries the helper's identity).

namespace KeyInterceptor {
namespace {

using namespace std::chrono_literals;
using platform::xpc::XPCObject;

TEST(FifoEventTap, LinesBecomeMediaKeyEvents) {
    struct Case {
        const char* line;
        std::optional<std::uint32_t> data1;
        std::uint64_t flags = 0;
        std::uint64_t sender = 0;
    };
    using platform::inputtap::auxControlData;
    // A line holds a key number and a direction, then optionally the flags and the sender. "7 down
    // 131072 99" gives flags 131072 and sender 99, and a line without them gives 0 for both. A
    // missing or unknown direction, a key of -1 or 70000, a word in place of a number and a third
    // extra number each reject the whole line.
    const Case cases[] = {
        {"0 down", auxControlData(0, platform::inputtap::kAuxKeyDown, false)},
        {"7 up", auxControlData(7, platform::inputtap::kAuxKeyUp, false)},
        {"7 down 131072 99", auxControlData(7, platform::inputtap::kAuxKeyDown, false), 131072, 99},
        {"", std::nullopt},
        {"7", std::nullopt},
        {"7 sideways", std::nullopt},
        {"-1 down", std::nullopt},
        {"70000 down", std::nullopt},
        {"7 down x", std::nullopt},
        {"7 down 1 2 3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto event = fifoLineEvent(c.line);
        // Has to be an assertion that stops the test: the comparisons below dereference both
        // optionals and rely on their agreeing.
        ASSERT_EQ(event.has_value(), c.data1.has_value());
        if (!event) continue;
        EXPECT_EQ(event->data1, *c.data1);
        EXPECT_EQ(event->flags, c.flags);
        EXPECT_EQ(event->senderID, c.sender);
    }
}

class AgentProcess : public ::testing::Test {
protected:
    AgentProcess() : bus(folder.path(), "") {}
    ~AgentProcess() override {
        // The pid is still positive when a test stopped before exitAfterTheHelperLeaves, which
        // reaps the agent and sets it to -1. Without that mark the same child would be waited for
        // twice.
        if (agent.pid > 0) WexTesting::waitForExit(agent.pid, 1s);
        if (agent.output >= 0) ::close(agent.output);
    }

    void startAgent(const std::vector<std::string>& arguments) {
        agent = WexTesting::spawnWithOutput(arguments);
        ASSERT_GT(agent.pid, 0);
        // The agent reports its status as soon as it is attached.
        host.received.waitUntil([](const std::vector<HostMessage>& messages) {
            return std::any_of(messages.begin(), messages.end(),
                               [](const HostMessage& m) { return m.member == "eventTapStatusDidChange:"; });
        });
        ASSERT_EQ(host.agentCount(), 1u);
    }
    void setTypes(std::vector<std::int64_t> raw) {
        XPCObject::Array values;
        for (const auto value : raw) values.push_back(XPCObject::int64(value));
        host.agent().send("setInterceptedKeyTypes:", {XPCObject::array(std::move(values))});
        // Settling comes after the send so that a test can check the statuses or write keys with
        // the new types in place.
        host.settle();
    }
    long agentStatusField(const std::string& name) {
        std::ifstream status("/proc/" + std::to_string(agent.pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            // The colon is part of the match, so "Seccomp" does not pick up "Seccomp_filters:".
            // For "Seccomp:\t2" the rest is a tab and 2, and stol skips the tab. A missing field,
            // or a process that is gone, gives -1.
            if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
        }
        return -1;
    }
    // The agent's exit status once the helper has left.
    std::optional<int> exitAfterTheHelperLeaves() {
        host.leave();
        const auto status = WexTesting::waitForExit(agent.pid, 10s);
        agent.pid = -1;
        // Empty both when the agent is still running after 10 s and when a signal ended it, so a
        // crash cannot pass for exit code 0.
        if (!status || !WIFEXITED(*status)) return std::nullopt;
        return WEXITSTATUS(*status);
    }

    // The order of these members matters: the bus is built from the folder's path, and the host
    // connects to a session bus, so each must exist before the next. Destruction runs the other
    // way round.
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus;
    TestHost host{[] { return platform::xpc::Transport::sessionBus(); }};
    WexTesting::SpawnedChild agent;
};

TEST_F(AgentProcess, TestAgentForwardsFifoPressesConfinedAndEndsWithItsHelper) {
    const auto fifo = folder.path() / "keys";
    // Made before the agent starts, because the agent gets the path as its argument.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    startAgent({WEXLO_KEY_INTERCEPTOR_TEST_AGENT, fifo.string()});
    // 2 is the kernel's value for a seccomp filter being in force, and 1 below means that new
    // privileges are barred.
    EXPECT_EQ(agentStatusField("Seccomp"), 2);
    EXPECT_EQ(agentStatusField("NoNewPrivs"), 1);

    setTypes({0, 7});
    EXPECT_EQ(host.statuses(), (std::vector<std::int64_t>{0, 2}));
    {
        // Opening a FIFO for writing blocks until a reader has it open, so this line also waits
        // for the agent's tap. The scope closes the writer again.
        std::ofstream keys(fifo);
        keys << "5 down\n7 down 131072 99\n7 up\n" << std::flush;
    }
    // Key type 5 is written ahead of 7, so a press wrongly reported for it would already be among
    // these messages.
    const auto messages = host.received.waitUntil([](const std::vector<HostMessage>& all) {
        return std::any_of(all.begin(), all.end(),
                           [](const HostMessage& m) { return m.member.rfind("mediaKeyPressed:", 0) == 0; });
    });
    std::vector<XPCObject::Array> presses;
    for (const auto& message : messages) {
        if (message.member.rfind("mediaKeyPressed:", 0) == 0) presses.push_back(message.arguments);
    }
    // Only the wanted key's down; key type 5 is none, the key-up is swallowed unreported.
    EXPECT_EQ(presses, (std::vector<XPCObject::Array>{{XPCObject::int64(7), XPCObject::boolean(false),
                                                       XPCObject::uint64(131072), XPCObject::uint64(99),
                                                       XPCObject::boolean(false)}}));
    EXPECT_EQ(exitAfterTheHelperLeaves(), 0);
}

TEST_F(AgentProcess, AgentWithoutReadableInputWaitsForThePermission) {
    if (platform::inputtap::EvdevTapFactory::hasAccess()) GTEST_SKIP() << "this machine's input may be tapped";
    startAgent({WEXLO_KEY_INTERCEPTOR});
    setTypes({0});
    // The prompt is requested, yet the reply must still be 1 and the agent must stay alive to be
    // asked, instead of exiting for want of input.
    const auto reply = host.agent().call("checkAccessibilityPermissionWithPrompt:reply:", {XPCObject::boolean(true)}, 10s);
    EXPECT_EQ(reply, XPCObject::Array{XPCObject::int64(1)});
    EXPECT_EQ(agentStatusField("Seccomp"), 2);
    EXPECT_EQ(exitAfterTheHelperLeaves(), 0);
}

} // namespace
} // namespace KeyInterceptor
