#include "platform/notify/NotifyCenter.hpp"
#include "platform/posix/ChildProcess.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

using namespace WexTesting;

namespace {

namespace fs = std::filesystem;
using platform::notify::NotifyCenter;
using platform::notify::Status;
using namespace std::chrono_literals;

// Every wait of these tests is bounded by this; a pass never comes near it.
constexpr auto kBound = 20s;

// Counts deliveries per name and lets a test wait for one.
class Deliveries {
public:
    NotifyCenter::Handler handler(const std::string& name) {
        return [this, name] {
            std::lock_guard lock(mutex_);
            ++counts_[name];
            changed_.notify_all();
        };
    }
    bool waitFor(const std::string& name, int count = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return counts_[name] >= count; });
    }
    int count(const std::string& name) {
        std::lock_guard lock(mutex_);
        return counts_[name];
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> counts_;
};

// The peer program in its own process, with its standard output on a pipe.
class Peer {
public:
    explicit Peer(std::vector<std::string> arguments) : child_(spawn(std::move(arguments))) {}

    // The next line of output, or nothing when none comes within the bound.
    std::optional<std::string> readLine() { return child_.readLine(kBound); }

    // The exit status, or -1 when the peer does not end within the bound.
    int exitStatus() {
        platform::posix::RunLimits limits;
        limits.timeLimit = kBound;
        const auto status = child_.finish(limits).status;
        return status.exited() ? status.value : -1;
    }

private:
    static platform::posix::ChildProcess spawn(std::vector<std::string> arguments) {
        platform::posix::SpawnOptions options;
        options.arguments = {WEXLO_NOTIFY_PEER};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.error = platform::posix::ChildStream::inherit;
        return platform::posix::ChildProcess::spawn(options);
    }

    platform::posix::ChildProcess child_;
};

// Names become file names that stay inside the folder.
TEST(NotifyCenter, NamesAreEscapedIntoFileNamesInsideTheFolder) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"org.wexlo.hud", "org.wexlo.hud"},
        {"a/b", "a%2Fb"},
        {"..", "%2E."},
        {".", "%2E"},
        {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd"},
        {"100%", "100%25"},
        {std::string("x\0y", 3), "x%00y"},
        {"line\nbreak", "line%0Abreak"},
        {"", ""},
        {std::string(300, 'n'), ""},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(NotifyCenter::fileName(name), expected) << name;
    }

    TemporaryFolder folder;
    auto center = NotifyCenter::open(folder.path() / "notify");
    EXPECT_EQ(center->post("../escape"), Status::ok);
    EXPECT_FALSE(fs::exists(folder.path() / "escape"));
    EXPECT_TRUE(fs::exists(folder.path() / "notify" / "%2E.%2Fescape"));
    EXPECT_EQ(center->post(""), Status::invalidName);
    int token = 0;
    EXPECT_EQ(center->registerHandler(std::string(300, 'n'), [] {}, &token), Status::invalidName);
    EXPECT_EQ(center->registerHandler("name", [] {}, nullptr), Status::nullInput);
}

// The folder is private: made 0700, and a folder that is a link is refused.
TEST(NotifyCenter, FolderIsPrivateToTheUser) {
    TemporaryFolder folder;
    fs::create_directory(folder.path() / "open");
    fs::permissions(folder.path() / "open", fs::perms::all);
    EXPECT_EQ(NotifyCenter::open(folder.path() / "open")->post("name"), Status::ok);
    EXPECT_EQ(fs::status(folder.path() / "open").permissions(), fs::perms::owner_all);

    fs::create_directory_symlink(folder.path() / "open", folder.path() / "link");
    EXPECT_EQ(NotifyCenter::open(folder.path() / "link")->post("name"), Status::serverNotFound);
}

// A post from another process reaches our registration, and the state that
// process set is what we read.
TEST(NotifyCenter, PostAndStateFromAnotherProcessReachUs) {
    TemporaryFolder folder;
    auto center = NotifyCenter::open(folder.path());
    Deliveries deliveries;
    int token = 0;
    ASSERT_EQ(center->registerHandler("org.wexlo.test", deliveries.handler("test"), &token), Status::ok);

    Peer peer({"set", folder.path().string(), "org.wexlo.test", "18446744073709551615"});
    ASSERT_EQ(peer.exitStatus(), 0);
    ASSERT_TRUE(deliveries.waitFor("test"));
    std::uint64_t state = 0;
    ASSERT_EQ(center->getState(token, &state), Status::ok);
    EXPECT_EQ(state, 18446744073709551615ULL);
}

// Our post reaches a registration in another process, which reads our state.
TEST(NotifyCenter, PostAndStateReachAnotherProcess) {
    TemporaryFolder folder;
    Peer peer({"wait", folder.path().string(), "org.wexlo.hud"});
    ASSERT_EQ(peer.readLine(), "ready");

    auto center = NotifyCenter::open(folder.path());
    int token = 0;
    ASSERT_EQ(center->registerHandler("org.wexlo.hud", [] {}, &token), Status::ok);
    ASSERT_EQ(center->setState(token, 7), Status::ok);
    ASSERT_EQ(center->post("org.wexlo.hud"), Status::ok);
    EXPECT_EQ(peer.readLine(), "7");
    EXPECT_EQ(peer.exitStatus(), 0);
}

// setState() delivers nothing, a cancelled registration hears nothing, and a
// name never set reads 0. A later post of a sentinel name shows that the
// watcher has seen everything before it.
TEST(NotifyCenter, SetStateAndCancelledRegistrationsDeliverNothing) {
    TemporaryFolder folder;
    auto center = NotifyCenter::open(folder.path());
    Deliveries deliveries;
    int stateToken = 0, cancelledToken = 0, sentinelToken = 0;
    ASSERT_EQ(center->registerHandler("state", deliveries.handler("state"), &stateToken), Status::ok);
    ASSERT_EQ(center->registerHandler("cancelled", deliveries.handler("cancelled"), &cancelledToken), Status::ok);
    ASSERT_EQ(center->registerHandler("sentinel", deliveries.handler("sentinel"), &sentinelToken), Status::ok);

    std::uint64_t state = 99;
    EXPECT_EQ(center->getState(stateToken, &state), Status::ok);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(center->setState(stateToken, 5), Status::ok);
    EXPECT_EQ(center->cancel(cancelledToken), Status::ok);
    EXPECT_EQ(center->post("cancelled"), Status::ok);
    EXPECT_EQ(center->post("sentinel"), Status::ok);
    ASSERT_TRUE(deliveries.waitFor("sentinel"));
    EXPECT_EQ(deliveries.count("state"), 0);
    EXPECT_EQ(deliveries.count("cancelled"), 0);

    EXPECT_EQ(center->cancel(cancelledToken), Status::invalidToken);
    EXPECT_EQ(center->getState(cancelledToken, &state), Status::invalidToken);
    EXPECT_EQ(center->setState(12345, 1), Status::invalidToken);
}

// A handler may cancel its own registration while it runs.
TEST(NotifyCenter, HandlerMayCancelItself) {
    TemporaryFolder folder;
    auto center = NotifyCenter::open(folder.path());
    Deliveries deliveries;
    int token = 0;
    auto count = deliveries.handler("self");
    ASSERT_EQ(center->registerHandler("self", [&] {
        EXPECT_EQ(center->cancel(token), Status::ok);
        count();
    }, &token), Status::ok);
    ASSERT_EQ(center->post("self"), Status::ok);
    ASSERT_TRUE(deliveries.waitFor("self"));
}

} // namespace
