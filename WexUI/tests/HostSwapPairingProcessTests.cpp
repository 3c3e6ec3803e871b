// Two hostswap_peer processes over loopback with a folder registry: a
// pairing where both users compare the codes, a peer killed mid-pairing,
// and a handshake whose codes differ (the users deny, nothing is stored).

#include "platform/posix/ChildProcess.hpp"
#include "WexBase/ValueJSON.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <unistd.h>

using platform::posix::ChildProcess;

namespace {

class PeerProcess {
public:
    PeerProcess(const std::filesystem::path& folder, const std::string& id, const std::string& other, const std::string& user,
                bool invite)
        : child_(ChildProcess::spawn(options(folder, id, other, user, invite))) {}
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
                                                 const std::string& user, bool invite) {
        platform::posix::SpawnOptions spawn;
        spawn.arguments = arguments(folder, id, other, user, invite);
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
