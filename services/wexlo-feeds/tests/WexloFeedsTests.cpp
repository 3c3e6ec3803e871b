// wexlo-feeds as a child on a private session bus: a replay's headsets
// reach standard output and a --watch process; without a system bus, without
// BlueZ or without an adapter it says which and keeps serving; SIGINT ends it
// with status 0. The main job as 'make run' starts it, on this build tree.
// The status lines' wordings as tables.

#include "WexCore/Feeds/Status/FeedsStatusLines.hpp"

#include "testing/bluez/BluezFake.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sdbus-c++/sdbus-c++.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <cstdlib>

using namespace std::chrono_literals;

namespace {

// Reads a child's output line by line, each read bounded.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    // Lines until `done` holds for the last one read, or `bound` passes.
    std::vector<std::string> until(const std::function<bool(const std::string&)>& done,
                                   std::chrono::milliseconds bound = 20s) {
        std::vector<std::string> lines;
        if (!read(lines, done, bound)) ADD_FAILURE() << "no awaited line among " << lines.size();
        return lines;
    }
    // The lines left until the writers close the output, or `bound` passes.
    std::vector<std::string> rest(std::chrono::milliseconds bound) {
        std::vector<std::string> lines;
        (void)read(lines, [](const std::string&) { return false; }, bound);
        if (!ended_) ADD_FAILURE() << "the output stayed open";
        return lines;
    }

private:
    // True when `done` held for a line.
    bool read(std::vector<std::string>& lines, const std::function<bool(const std::string&)>& done,
              std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                lines.push_back(buffer_.substr(0, end));
                buffer_.erase(0, end + 1);
                if (done(lines.back())) return true;
                continue;
            }
            if (ended_) break;
            pollfd descriptor{fd_, POLLIN, 0};
            if (::poll(&descriptor, 1, 1000) <= 0) continue;
            char chunk[4096];
            const auto count = ::read(fd_, chunk, sizeof chunk);
            if (count <= 0) {
                ended_ = true;
                if (!buffer_.empty()) buffer_ += '\n';
                continue;
            }
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
        return false;
    }

    int fd_;
    std::string buffer_;
    bool ended_ = false;
};

struct FeedsChild {
    // With ownProcessGroup the child leads a group, as a terminal's foreground job.
    explicit FeedsChild(const std::vector<std::string>& arguments, bool ownProcessGroup = false)
        : process(WexTesting::spawnWithOutput(arguments, ownProcessGroup)),
          lines(process.output),
          target(ownProcessGroup ? -process.pid : process.pid) {}
    ~FeedsChild() { ::close(process.output); }
    FeedsChild(const FeedsChild&) = delete;
    FeedsChild& operator=(const FeedsChild&) = delete;
    // SIGINT (to the group, as Ctrl-C sends it, when the child leads one):
    // the exit status. The bound only catches a hang: a loaded machine may
    // take its time. Any other end is a failure that says how it ended and
    // what the child printed last.
    std::optional<int> interrupt(std::chrono::milliseconds bound = 30s) {
        ::kill(target, SIGINT);
        const auto status = WexTesting::waitForExit(process.pid, bound);
        if (status && WIFEXITED(*status)) return WEXITSTATUS(*status);
        std::string last;
        for (const auto& line : lines.rest(2s)) last += line.substr(0, 200) + "\n";
        ADD_FAILURE() << (status ? "ended by signal " + std::to_string(WTERMSIG(*status)) : std::string("still running"))
                      << " after SIGINT; its last output:\n"
                      << last;
        return std::nullopt;
    }
    WexTesting::SpawnedChild process;
    LineReader lines;
    // Who a signal goes to: the child, or its group.
    pid_t target;
};

// The devices of the "found" (or "present") lines of one feed.
std::vector<std::string> deviceIDs(const std::vector<std::string>& lines, const std::string& event) {
    std::vector<std::string> ids;
    for (const auto& text : lines) {
        const auto line = nlohmann::json::parse(text, nullptr, false);
        if (line.is_object() && line.value("event", "") == event) ids.push_back(line["device"].value("id", ""));
    }
    return ids;
}

class WexloFeeds : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (folder_.path() / "no-system-bus").string()).c_str(), 1);
        bus_.emplace(folder_.path(), WEXLO_DBUS_SERVICE_DIRECTORY);
    }
    void TearDown() override {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        EXPECT_TRUE(bus_->stop());
    }
    WexTesting::TemporaryFolder folder_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
};

} // namespace

TEST_F(WexloFeeds, AReplaysHeadsetsReachStandardOutputAndAWatcher) {
    FeedsChild host({WEXLO_FEEDS_EXECUTABLE, "--replay", std::string(WEXLO_FEEDS_FIXTURES) + "/two_headsets.jsonl"});
    const auto hosted = host.lines.until([found = 0](const std::string& line) mutable {
        return line.find("\"event\":\"found\"") != std::string::npos && ++found == 2;
    });
    const auto found = deviceIDs(hosted, "found");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NE(found[0], found[1]);
    for (const auto& text : hosted) {
        const auto line = nlohmann::json::parse(text);
        EXPECT_EQ(line["feed"], "headset");
        EXPECT_TRUE(line["t"].is_number());
    }

    FeedsChild watcher({WEXLO_FEEDS_EXECUTABLE, "--watch"});
    const auto watched = watcher.lines.until([present = 0](const std::string& line) mutable {
        return line.find("\"event\":\"present\"") != std::string::npos && ++present == 2;
    });
    auto present = deviceIDs(watched, "present");
    std::sort(present.begin(), present.end());
    auto expected = found;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(present, expected);

    EXPECT_EQ(watcher.interrupt(), 0);
    EXPECT_EQ(host.interrupt(), 0);
}

TEST_F(WexloFeeds, WithoutASystemBusItSaysSoAndKeepsServing) {
    FeedsChild host({"/bin/sh", "-c", "exec \"$0\" 2>&1", WEXLO_FEEDS_EXECUTABLE});
    const auto expected = "wexlo-feeds: " + WexCore::FeedsStatus::bluetoothStatusLine({.systemBus = false});
    const auto lines = host.lines.until([&](const std::string& line) { return line == expected; });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), expected);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(::kill(host.process.pid, 0), 0) << "it ended on its own";
    EXPECT_EQ(host.interrupt(), 0);
}

// Each Bluetooth state with what BlueZ and rfkill say: a line that names the
// cause, and no claim of a scan that is not running.
TEST(WexloFeedsStatusLines, BluetoothTable) {
    using platform::bluetooth::ServiceStatus;
    using State = platform::bluetooth::le::CentralState;
    struct Case {
        WexCore::FeedsStatus::BluetoothFacts facts;
        std::string line;
    };
    const std::string none = "; no headsets will appear";
    const std::vector<Case> cases = {
        {{State::poweredOn, ServiceStatus::present, 1, false}, "Bluetooth: scanning for headsets"},
        {{State::poweredOff, ServiceStatus::present, 1, false}, "Bluetooth: the adapter is powered off" + none},
        {{State::poweredOff, ServiceStatus::present, 1, true}, "Bluetooth: blocked by rfkill" + none},
        {{State::unsupported, ServiceStatus::absent, 0, false}, "Bluetooth: BlueZ (bluetoothd) is not running" + none},
        {{State::unsupported, ServiceStatus::present, 0, false}, "Bluetooth: BlueZ has no adapter" + none},
        {{State::unsupported, ServiceStatus::accessDenied, 0, false},
         "Bluetooth: the system bus refused access to BlueZ" + none},
        {{State::unsupported, ServiceStatus::unknown, 0, false}, "Bluetooth: BlueZ offers no usable adapter" + none},
        {{State::unauthorized, ServiceStatus::present, 1, false},
         "Bluetooth: the system bus refused access to BlueZ" + none},
        {{State::resetting, ServiceStatus::unknown, 0, false}, "Bluetooth: BlueZ is restarting; not scanning"},
        {{State::unknown, ServiceStatus::unknown, 0, false}, "Bluetooth: waiting for BlueZ; not scanning yet"},
        {{State::poweredOn, ServiceStatus::present, 1, false, false}, "Bluetooth: no system bus" + none},
    };
    for (const auto& c : cases) EXPECT_EQ(WexCore::FeedsStatus::bluetoothStatusLine(c.facts), c.line);
}

TEST(WexloFeedsStatusLines, PhonesTable) {
    struct Case {
        WexCore::FeedsStatus::PhoneFacts facts;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{false, true, 2}, "phones: turned off in the preferences (isStatusFromMobileDevicesEnabled); no phones will appear"},
        {{true, true, 1}, "phones: 1 device attached"},
        {{true, false, 3}, "phones: 3 devices attached"},
        {{true, false, 0}, "phones: usbmuxd is silent (it starts when a phone is plugged in over USB); no phones until then"},
        {{true, true, 0}, "phones: usbmuxd answers; no phone attached"},
    };
    for (const auto& c : cases) EXPECT_EQ(WexCore::FeedsStatus::phonesStatusLine(c.facts), c.line);
}

// Accessories come from the classic service only once BlueZ is there.
TEST(WexloFeedsStatusLines, AccessoriesTable) {
    using platform::bluetooth::ServiceStatus;
    struct Case {
        WexCore::FeedsStatus::AccessoryFacts facts;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{false, ServiceStatus::present}, "accessories: no system bus; no accessories will appear"},
        {{true, ServiceStatus::present}, "accessories: from the classic service (ClassicPeerAgent), which reads BlueZ"},
        {{true, ServiceStatus::absent}, "accessories: BlueZ (bluetoothd) is not running; none until it starts"},
        {{true, ServiceStatus::accessDenied},
         "accessories: the system bus refused access to BlueZ; no accessories will appear"},
        {{true, ServiceStatus::unknown}, "accessories: waiting for BlueZ"},
    };
    for (const auto& c : cases) EXPECT_EQ(WexCore::FeedsStatus::accessoriesStatusLine(c.facts), c.line);
}

// On a system bus without BlueZ, then with a BlueZ that has no adapter: the
// line names which; usbmuxd not answering is said too; it keeps running.
TEST_F(WexloFeeds, NoBluezAndNoAdapterAreToldApart) {
    WexTesting::ScopedEnvironment environment;
    environment.set("WEXLO_HOME", (folder_.path() / "home").string());
    environment.set("USBMUXD_SOCKET_ADDRESS", "UNIX:" + (folder_.path() / "no-usbmuxd.sock").string());
    const auto sawLines = [](FeedsChild& host, const std::string& bluetooth) {
        bool sawBluetooth = false;
        bool sawPhones = false;
        const auto lines = host.lines.until([&](const std::string& line) {
            sawBluetooth = sawBluetooth || line == "wexlo-feeds: " + bluetooth;
            sawPhones = sawPhones || line.find("wexlo-feeds: phones: usbmuxd is silent") == 0;
            return sawBluetooth && sawPhones;
        });
        std::string seen;
        for (const auto& line : lines) seen += line.substr(0, 160) + "\n";
        EXPECT_TRUE(sawBluetooth) << bluetooth << " among:\n" << seen;
        EXPECT_TRUE(sawPhones) << seen;
    };
    {
        WexTesting::TemporaryFolder systemFolder;
        WexTesting::PrivateSessionBus systemBus(systemFolder.path(), "", WexTesting::BusKind::system);
        FeedsChild host({"/bin/sh", "-c", "exec \"$0\" 2>&1", WEXLO_FEEDS_EXECUTABLE});
        sawLines(host, "Bluetooth: BlueZ (bluetoothd) is not running; no headsets will appear");
        EXPECT_EQ(::kill(host.process.pid, 0), 0) << "it ended on its own";
        EXPECT_EQ(host.interrupt(), 0);
        EXPECT_TRUE(systemBus.stop());
    }
    {
        WexTesting::BluezFake bluez;
        FeedsChild host({"/bin/sh", "-c", "exec \"$0\" 2>&1", WEXLO_FEEDS_EXECUTABLE});
        sawLines(host, "Bluetooth: BlueZ has no adapter; no headsets will appear");
        EXPECT_EQ(host.interrupt(), 0);
    }
}

namespace {

// Whether `name` gets an owner on the bus at `address` within `bound`.
bool nameGetsOwner(const std::string& address, const std::string& name, std::chrono::milliseconds bound) {
    const auto connection = sdbus::createSessionBusConnectionWithAddress(address);
    const auto bus = sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true) {
        bool owned = false;
        bus->callMethod("NameHasOwner").onInterface("org.freedesktop.DBus").withArguments(name).storeResultsTo(owned);
        if (owned) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
}

} // namespace

// The main job as 'make run' starts it (scripts/run-main on this build tree:
// the helper, which hosts the same feeds and says the same status lines, on a
// session bus of its own that starts the services from the tree's service
// folder), on a machine without a display, a system bus or usbmuxd, from an
// empty home: it says plainly what it cannot reach, the mobile-device service
// starts, and Ctrl-C ends everything with status 0. The terminal gets only
// those plain lines: the log lines of the helper and of the services its bus
// starts stay in the journal and the disk logs. Bounds are generous: under a loaded
// machine the sanitized programs start slowly.
TEST(WexloMainJob, RunsAsMakeRunStartsItAndEndsOnControlC) {
    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    environment.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-system-bus").string());
    environment.set("USBMUXD_SOCKET_ADDRESS", "UNIX:" + (folder.path() / "no-usbmuxd.sock").string());
    std::filesystem::create_directory(folder.path() / "home");
    environment.set("WEXLO_HOME", (folder.path() / "home").string());
    environment.set("DISPLAY", std::nullopt);
    environment.set("WAYLAND_DISPLAY", std::nullopt);
    environment.set("QT_QPA_PLATFORM", std::nullopt);
    environment.set("WEXLO_VERBOSE", std::nullopt);
    environment.set("WEXLO_LOG_DEBUG", std::nullopt);

    const std::string addressPrefix = "run-main: WexloHelper on its own session bus ";
    std::vector<std::string> awaited = {
        "WexloHelper: No display: running without tray, windows or alerts; device feeds, bus services and scripting are up",
        "WexloHelper: " + WexCore::FeedsStatus::bluetoothStatusLine({.systemBus = false}),
        "WexloHelper: " + WexCore::FeedsStatus::phonesStatusLine({.enabled = true, .usbmuxdAnswers = false, .attached = 0}),
        "WexloHelper: " + WexCore::FeedsStatus::accessoriesStatusLine({.systemBus = false}),
    };
    const auto expected = awaited;
    std::string address;
    FeedsChild job({"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1", WEXLO_RUN_MAIN, WEXLO_BUILD_DIRECTORY},
                   /*ownProcessGroup=*/true);
    auto lines = job.lines.until(
        [&](const std::string& line) {
            if (line.starts_with(addressPrefix)) address = line.substr(addressPrefix.size());
            std::erase(awaited, line);
            return awaited.empty();
        },
        60s);
    EXPECT_TRUE(awaited.empty()) << "missing: " << (awaited.empty() ? "" : awaited.front());
    ASSERT_FALSE(address.empty());
    EXPECT_TRUE(nameGetsOwner(address, WEXLO_IMD_SERVICE_NAME, 60s));
    EXPECT_EQ(::kill(job.process.pid, 0), 0) << "it ended on its own";

    EXPECT_EQ(job.interrupt(), 0);
    const auto rest = job.lines.rest(30s);
    lines.insert(lines.end(), rest.begin(), rest.end());
    std::string seen;
    for (const auto& line : lines) seen += line.substr(0, 200) + "\n";
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("Fatal"), std::string::npos) << seen;
        EXPECT_EQ(line.find("Spawn."), std::string::npos) << seen;
        EXPECT_EQ(line.find("Failed to execute"), std::string::npos) << seen;
        EXPECT_TRUE(line.starts_with("run-main: ") || line.starts_with("WexloHelper: ")) << "not a plain line: " << line;
    }
    // Each source says its line once, at start.
    for (const auto& line : expected) EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << "\n" << seen;
}
