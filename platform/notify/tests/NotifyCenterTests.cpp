#include "platform/notify/NotifyCenter.hpp"
#include "platform/posix/ChildProcess.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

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
using platform::notify::NotifyError;
using Code = NotifyError::Code;

// The code of the NotifyError that the call throws; none when it returns.
template <class Call>
std::optional<Code> failureOf(Call call) {
    try {
        call();
    } catch (const NotifyError& error) {
        return error.code();
    }
    return std::nullopt;
}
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
    center->post("../escape");
    EXPECT_FALSE(fs::exists(folder.path() / "escape"));
    EXPECT_TRUE(fs::exists(folder.path() / "notify" / "%2E.%2Fescape"));
}

// Each refused call throws the code that says why.
TEST(NotifyCenter, RefusedCallsThrowTheirCode) {
    TemporaryFolder folder;
    auto center = NotifyCenter::open(folder.path() / "notify");
    const int live = center->registerHandler("live", [] {});
    const int ended = center->registerHandler("ended", [] {});
    ASSERT_TRUE(center->cancel(ended));
    fs::create_directory_symlink(folder.path() / "notify", folder.path() / "link");
    auto linked = NotifyCenter::open(folder.path() / "link");
    const struct {
        const char* call;
        std::function<void()> run;
        std::optional<Code> expected;
    } cases[] = {
        {"post of an empty name", [&] { center->post(""); }, Code::invalidName},
        {"registration of a long name", [&] { (void)center->registerHandler(std::string(300, 'n'), [] {}); },
         Code::invalidName},
        {"registration without handler", [&] { (void)center->registerHandler("name", nullptr); }, Code::nullInput},
        {"state of an ended token", [&] { (void)center->getState(ended); }, Code::invalidToken},
        {"state set on an unknown token", [&] { center->setState(12345, 1); }, Code::invalidToken},
        {"post into a linked folder", [&] { linked->post("name"); }, Code::serverNotFound},
        {"registration in a linked folder", [&] { (void)linked->registerHandler("name", [] {}); }, Code::serverNotFound},
        {"state of a live token", [&] { (void)center->getState(live); }, std::nullopt},
    };
    for (const auto& entry : cases) EXPECT_EQ(failureOf(entry.run), entry.expected) << entry.call;
    EXPECT_FALSE(center->cancel(ended)) << "an ended token";
}

// The folder is private: made 0700, and a folder that is a link is refused.
TEST(NotifyCenter, FolderIsPrivateToTheUser) {
    TemporaryFolder folder;
    fs::create_directory(folder.path() / "open");
    fs::permissions(folder.path() / "open", fs::perms::all);
    NotifyCenter::open(folder.path() / "open")->post("name");
    EXPECT_EQ(fs::status(folder.path() / "open").permissions(), fs::perms::owner_all);

    fs::create_directory_symlink(folder.path() / "open", folder.path() / "link");
    EXPECT_EQ(failureOf([&] { NotifyCenter::open(folder.path() / "link")->post("name"); }), Code::serverNotFound);
}

// A post from another process reaches our registration, and the state that
// process set is what we read.
TEST(NotifyCenter, PostAndStateFromAnotherProcessReachUs) {
    TemporaryFolder folder;
    auto center = NotifyCenter::open(folder.path());
    Deliveries deliveries;
    const int token = center->registerHandler("org.wexlo.test", deliveries.handler("test"));

    Peer peer({"set", folder.path().string(), "org.wexlo.test", "18446744073709551615"});
    ASSERT_EQ(peer.exitStatus(), 0);
    ASSERT_TRUE(deliveries.waitFor("test"));
    EXPECT_EQ(center->getState(token), 18446744073709551615ULL);
}

// Our post reaches a registration in another process, which reads our state.
TEST(NotifyCenter, PostAndStateReachAnotherProcess) {
    TemporaryFolder folder;
    Peer peer({"wait", folder.path().string(), "org.wexlo.hud"});
    ASSERT_EQ(peer.readLine(), "ready");

    auto center = NotifyCenter::open(folder.path());
    const int token = center->registerHandler("org.wexlo.hud", [] {});
    center->setState(token, 7);
    center->post("org.wexlo.hud");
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
    const int stateToken = center->registerHandler("state", deliveries.handler("state"));
    const int cancelledToken = center->registerHandler("cancelled", deliveries.handler("cancelled"));
    (void)center->registerHandler("sentinel", deliveries.handler("sentinel"));

    EXPECT_EQ(center->getState(stateToken), 0u);
    center->setState(stateToken, 5);
    EXPECT_TRUE(center->cancel(cancelledToken));
    center->post("cancelled");
    center->post("sentinel");
    ASSERT_TRUE(deliveries.waitFor("sentinel"));
    EXPECT_EQ(deliveries.count("state"), 0);
    EXPECT_EQ(deliveries.count("cancelled"), 0);

    EXPECT_FALSE(center->cancel(cancelledToken));
    EXPECT_EQ(failureOf([&] { (void)center->getState(cancelledToken); }), Code::invalidToken);
}

// A handler may cancel its own registration while it runs.
TEST(NotifyCenter, HandlerMayCancelItself) {
    TemporaryFolder folder;
    auto center = NotifyCenter::open(folder.path());
    Deliveries deliveries;
    int token = 0;
    auto count = deliveries.handler("self");
    token = center->registerHandler("self", [&] {
        EXPECT_TRUE(center->cancel(token));
        count();
    });
    center->post("self");
    ASSERT_TRUE(deliveries.waitFor("self"));
}

} // namespace
