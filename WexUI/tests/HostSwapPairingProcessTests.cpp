// Two hostswap_peer processes over loopback with a folder registry: a
// pairing where both users compare the codes, a peer killed mid-pairing,
// a handshake whose codes differ (the users deny, nothing is stored), and a
// flood of connections against a peer whose descriptor limit is lowered.

#include "WexUI/HostSwap/HostSwapPairingPeerRecord.hpp"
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

// 128 connections at a time against a peer allowed 48 descriptors beyond
// those it starts with: the limits apply as each is accepted, so it never
// runs out, keeps listening, and pairs once the flood is over.
TEST_F(HostSwapPairingProcessTest, AFloodOfConnectionsDoesNotUseUpThePeersDescriptors) {
    PeerProcess b(folder, "HOST-B", "HOST-A", "accept", false, {"--spare-descriptors", "48"});
    platform::mdns::FolderServiceRegistry registry(folder / "registry");
    WexTesting::Inbox<std::uint16_t> ports;
    auto browse = registry.browse("_wexlo-hostswap._tcp", {.found = [&](const platform::mdns::ResolvedService& service) {
        const auto peer = WexUI::hostSwapPairingPeerFromTxt(service.txt);
        if (peer && peer->id == "HOST-B") ports.push(service.endpoints.at(0).port);
    }});
    const auto port = ports.waitFor(1, std::chrono::seconds(20));
    ASSERT_EQ(port.size(), 1u);
    EXPECT_EQ(flood(port[0], 40), 8u * 16u * 40u) << "every connect was taken";
    PeerProcess a(folder, "HOST-A", "HOST-B", "accept", true);
    EXPECT_TRUE(a.waitFor("paired"));
    EXPECT_TRUE(b.waitFor("paired"));
    EXPECT_FALSE(b.saw("transport")) << "B's discovery went on";
    EXPECT_EQ(a.waitFor("keys"), "1");
    EXPECT_EQ(b.waitFor("keys"), "1");
}
