// Two hostswap_peer processes over loopback with a folder registry: a
// pairing where both users compare the codes, a peer killed mid-pairing,
// a handshake whose codes differ (the users deny, nothing is stored), and a
// flood of connections against a peer whose descriptor limit is lowered.

#include "WexUI/HostSwap/HostSwapChannel.hpp"
#include "WexUI/HostSwap/HostSwapPairingPeerRecord.hpp"
#include "WexUI/TestSupport/FixedHostSwapHostState.hpp"
#include "WexCore/HostSwap/HostSwapKeyText.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "platform/mdns/FolderServiceRegistry.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "WexBase/ValueJSON.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

using platform::posix::ChildProcess;

namespace {

class PeerProcess {
public:
    PeerProcess(const std::filesystem::path& folder, const std::string& id, const std::string& other, const std::string& user,
                bool invite, std::vector<std::string> extra = {})
        : child_(ChildProcess::spawn(options(folder, id, other, user, invite, std::move(extra)))) {}
    // hostswap_peer with these arguments (after the program).
    explicit PeerProcess(const std::vector<std::string>& arguments) : child_(ChildProcess::spawn(spawnOptions(arguments))) {}
    ~PeerProcess() {
        if (!child_.tryWait()) {
            child_.signal(SIGKILL);
            child_.wait();
        }
    }

    // The value of the first event of that name, reading on until it comes (bounded).
    std::optional<std::string> waitFor(const std::string& event, std::chrono::seconds bound = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            for (const auto& [name, value] : events_)
                if (name == event) return value;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            const auto line = child_.readLine(left);
            if (!line) return std::nullopt;
            const auto value = WexBase::ValueJSON::read(std::string_view(*line));
            const auto& text = value["value"];
            events_.emplace_back(*value["event"].stringValue(),
                                 text.stringValue() ? *text.stringValue() : std::to_string(text.integerValue().value_or(-1)));
        }
    }
    bool saw(const std::string& event) const {
        for (const auto& [name, value] : events_)
            if (name == event) return true;
        return false;
    }
    void kill() {
        child_.signal(SIGKILL);
        child_.wait();
    }

private:
    static platform::posix::SpawnOptions spawnOptions(const std::vector<std::string>& arguments) {
        platform::posix::SpawnOptions spawn;
        spawn.arguments = {WEXLO_HOSTSWAP_PEER};
        spawn.arguments.insert(spawn.arguments.end(), arguments.begin(), arguments.end());
        spawn.endsWithParent = true;
        return spawn;
    }
    static platform::posix::SpawnOptions options(const std::filesystem::path& folder, const std::string& id, const std::string& other,
                                                 const std::string& user, bool invite, std::vector<std::string> extra) {
        platform::posix::SpawnOptions spawn;
        spawn.arguments = arguments(folder, id, other, user, invite);
        spawn.arguments.insert(spawn.arguments.end(), extra.begin(), extra.end());
        spawn.endsWithParent = true;
        return spawn;
    }
    static std::vector<std::string> arguments(const std::filesystem::path& folder, const std::string& id, const std::string& other,
                                              const std::string& user, bool invite) {
        std::vector<std::string> list{WEXLO_HOSTSWAP_PEER, "--id", id, "--other", other, "--registry", (folder / "registry").string(),
                                      "--codes", (folder / "codes").string(), "--user", user};
        if (invite) list.emplace_back("--invite");
        return list;
    }

    ChildProcess child_;
    std::vector<std::pair<std::string, std::string>> events_;
};

// Connects from 127.0.0.<2 + flooder> to the port; none when refused.
platform::posix::FileDescriptor connectFrom(int flooder, std::uint16_t port) {
    platform::posix::FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 2 + static_cast<std::uint32_t>(flooder));
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0)
        return {};
    return fd;
}

// The port a host id announces for pairing, or for its channel.
std::uint16_t announcedPort(platform::mdns::ServiceRegistry& registry, const std::string& hostID, bool channel) {
    WexTesting::Inbox<std::uint16_t> ports;
    auto browse = registry.browse("_wexlo-hostswap._tcp", {.found = [&](const platform::mdns::ResolvedService& service) {
        const auto peer = WexUI::hostSwapPairingPeerFromTxt(service.txt);
        if (peer && peer->id == hostID && WexUI::isHostSwapChannelAnnouncement(service.txt) == channel)
            ports.push(service.endpoints.at(0).port);
    }});
    const auto found = ports.waitFor(1, std::chrono::seconds(20));
    return found.empty() ? 0 : found.front();
}

// Eight threads, each in rounds: 16 connections opened and held, then
// closed. The number of connects that succeeded.
std::size_t flood(std::uint16_t port, int rounds) {
    std::atomic<std::size_t> connects = 0;
    std::vector<std::thread> flooders;
    for (int flooder = 0; flooder < 8; ++flooder)
        flooders.emplace_back([&, flooder] {
            for (int round = 0; round < rounds; ++round) {
                std::vector<platform::posix::FileDescriptor> held;
                for (int i = 0; i < 16; ++i)
                    if (auto fd = connectFrom(flooder, port)) {
                        held.push_back(std::move(fd));
                        ++connects;
                    }
            }
        });
    for (auto& thread : flooders) thread.join();
    return connects;
}

class HostSwapPairingProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::path(::testing::TempDir()) /
                 ("hostswap-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "codes");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

} // namespace

TEST_F(HostSwapPairingProcessTest, TwoProcessesPairOnceBothUsersSawTheSameCode) {
    PeerProcess b(folder, "HOST-B", "HOST-A", "compare", false);
    PeerProcess a(folder, "HOST-A", "HOST-B", "compare", true);
    EXPECT_EQ(a.waitFor("found"), "HOST-B");
    const auto codeA = a.waitFor("code");
    const auto codeB = b.waitFor("code");
    ASSERT_TRUE(codeA && codeB);
    EXPECT_EQ(*codeA, *codeB);
    EXPECT_TRUE(a.waitFor("paired"));
    EXPECT_TRUE(b.waitFor("paired"));
    EXPECT_EQ(a.waitFor("keys"), "1");
    EXPECT_EQ(b.waitFor("keys"), "1");
}

TEST_F(HostSwapPairingProcessTest, APeerKilledMidPairingEndsTheOthersExchange) {
    PeerProcess b(folder, "HOST-B", "HOST-A", "none", false);
    PeerProcess a(folder, "HOST-A", "HOST-B", "compare", true);
    ASSERT_TRUE(b.waitFor("asked"));
    b.kill();
    EXPECT_TRUE(a.waitFor("failed"));
    EXPECT_EQ(a.waitFor("keys"), "0");
}

// 128 connections at a time against a peer allowed 120 descriptors beyond
// those it starts with (the manager holds at most 96): the limits apply as
// each is accepted, so it never runs out, keeps listening, and pairs once
// the flood is over.
TEST_F(HostSwapPairingProcessTest, AFloodOfConnectionsDoesNotUseUpThePeersDescriptors) {
    PeerProcess b(folder, "HOST-B", "HOST-A", "accept", false, {"--spare-descriptors", "120", "--seconds", "120"});
    platform::mdns::FolderServiceRegistry registry(folder / "registry");
    const auto port = announcedPort(registry, "HOST-B", false);
    ASSERT_NE(port, 0);
    EXPECT_EQ(flood(port, 20), 8u * 16u * 20u) << "every connect was taken";
    PeerProcess a(folder, "HOST-A", "HOST-B", "accept", true);
    EXPECT_TRUE(a.waitFor("paired"));
    EXPECT_TRUE(b.waitFor("paired"));
    EXPECT_FALSE(b.saw("transport")) << "B's discovery went on";
    EXPECT_EQ(a.waitFor("keys"), "1");
    EXPECT_EQ(b.waitFor("keys"), "1");
}

// The same against the helper's channel: afterwards a paired computer connects.
TEST_F(HostSwapPairingProcessTest, AFloodOfConnectionsDoesNotUseUpTheChannelsDescriptors) {
    HostSwapTestSupport::InMemoryHostSwapKeys keysA;
    const auto keyA = *keysA.ensureSharedMultiHostKey();
    const auto keyB = WexCore::makeHostSwapKeyText();
    keysA.addPairedKey("HOST-B", keyB);
    const auto registryFolder = (folder / "registry").string();
    PeerProcess b({"--channel", "--id", "HOST-B", "--other", "HOST-A", "--registry", registryFolder, "--own-key", keyB,
                   "--other-key", keyA, "--spare-descriptors", "40", "--seconds", "120"});
    auto registry = std::make_shared<platform::mdns::FolderServiceRegistry>(folder / "registry");
    const auto port = announcedPort(*registry, "HOST-B", true);
    ASSERT_NE(port, 0);
    EXPECT_EQ(flood(port, 20), 8u * 16u * 20u) << "every connect was taken";
    // A dials B (the smaller id dials).
    WexUI::FixedHostSwapHostState hostA("HOST-A");
    WexTesting::Inbox<std::string> connected;
    WexUI::HostSwapChannel a(keysA, hostA, {.registry = registry, .displayName = [] { return "Computer HOST-A"; }});
    a.onPeerConnected = [&](const std::string& peer) { connected.push(peer); };
    a.activate();
    EXPECT_EQ(connected.waitFor(1, std::chrono::seconds(20)), std::vector<std::string>{"HOST-B"});
    EXPECT_EQ(b.waitFor("connected"), "HOST-A");
    a.invalidate();
}
