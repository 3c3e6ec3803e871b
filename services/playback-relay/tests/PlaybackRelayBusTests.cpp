// The PlaybackRelay executable as a real process, started on demand by a
// private session bus from the build tree's service file, with the test
// media player on the same bus and this test process (which carries a
// recorded identity) as its client; and the now-playing center in a process
// that is the helper by its own lookup.

#include "now-playing/center/PlaybackRelayClient.hpp"
#include "now-playing/model/NowPlayingCommand.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexBase/ValueJSON.hpp"
#include "WexFoundation/XPC/XPCServiceNames.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "platform/xpc/XPCError.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace WexNowPlaying;
using namespace std::chrono_literals;
using WexBase::Value;

namespace {

// Every wait: long enough for a first start under load.
constexpr auto kBusWait = 30s;
// The player process is given this name to own, and the fixture's proxies address their control
// calls to it.
constexpr auto kPlayer = "org.mpris.MediaPlayer2.alpha";
const std::string kTitleKey = "kMRMediaRemoteNowPlayingInfoTitle";

// Holds a private bus, the player and a lazily made relay client for one test. The service itself
// is not started here: the bus starts it once a client asks for its name. Child processes go into
// children_ so that TearDown can end them, while the service belongs to the bus and is found
// through serviceProcess().
class PlaybackRelayBus : public ::testing::Test {
protected:
    void SetUp() override {
        // The bus hands this environment to the service it starts.
        environment_.set("WEXLO_HOME", (folder_.path() / "home").string());
        // Both variables have to be set before bus_ is made below, because a process the bus
        // starts gets the environment the bus was given.
        environment_.set("WEXLO_TESTING", "1");
        std::filesystem::create_directories(folder_.path() / "home");
        // Fixes the switch to false in this test process only; the service is a separate process
        // and does not see this replacement.
        WexFoundation::DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(false); });
        bus_.emplace(folder_.path(), WEXLO_DBUS_SERVICE_DIRECTORY);
        // Has to follow the bus: the fixture reaches the player over this connection, so both must
        // be on the same private bus.
        connection_ = sdbus::createSessionBusConnection();
    }
    void TearDown() override {
        // The client's callback pushes into titles_, which is declared after client_ and would be
        // destroyed before it. Releasing the client here happens while titles_ still exists.
        client_.reset();
        for (const pid_t child : children_) {
            // A player that the test has already killed gets a second SIGKILL. It has not been
            // waited for yet, so its pid is still taken and the signal cannot hit an unrelated
            // process.
            kill(child, SIGKILL);
            WexTesting::waitForExit(child, 5s);
        }
        connection_.reset();
        if (bus_) {
            EXPECT_TRUE(bus_->stop());
        }
        WexFoundation::DiskLog::flush();
    }

    // Returns as soon as the process is spawned, not when it is ready. A caller that needs its bus
    // name has to poll for it, as the test with the unidentified copy does.
    pid_t start(std::vector<std::string> arguments) {
        auto child = WexTesting::spawnWithOutput(arguments);
        EXPECT_GT(child.pid, 0);
        children_.push_back(child.pid);
        return child.pid;
    }
    // Blocks until the player prints "ready", for at most 10 s, so that control calls may follow
    // at once. A failed ASSERT leaves only this method; the test body carries on.
    void startPlayer() {
        auto child = WexTesting::spawnWithOutput({WEXLO_TEST_PLAYER, kPlayer, "--identity", "Alpha", "--desktop-entry", "alpha"});
        ASSERT_GT(child.pid, 0);
        // Recorded before the wait for "ready", so a player that never gets that far is still
        // killed in TearDown.
        children_.push_back(child.pid);
        const auto ready = WexTesting::readOutput(child.output, 10s, true);
        ::close(child.output);
        ASSERT_EQ(ready, std::optional<std::string>("ready"));
    }
    // A blocking call: it returns once the player has answered and throws sdbus::Error if the
    // player cannot be reached. Two play() steps therefore reach the player in the order they are
    // written.
    template <class... Arguments>
    void control(const std::string& method, const Arguments&... arguments) {
        auto proxy = sdbus::createProxy(*connection_, kPlayer, "/org/wexlo/TestPlayer");
        proxy->callMethod(method).onInterface("org.wexlo.TestPlayer.Control").withArguments(arguments...);
    }
    // Tests poll this list rather than read it once, since a command travels through the service
    // before the player sees it.
    std::vector<std::string> playerCalls() {
        auto proxy = sdbus::createProxy(*connection_, kPlayer, "/org/wexlo/TestPlayer");
        std::vector<std::string> calls;
        proxy->callMethod("Calls").onInterface("org.wexlo.TestPlayer.Control").storeResultsTo(calls);
        return calls;
    }
    // The title becomes the last element of a D-Bus object path, so it may hold only letters,
    // digits and underscores: "First" gives /org/wexlo/track/First, while a title with a space
    // would be an invalid path. The length is in microseconds, here three minutes.
    void play(const std::string& title) {
        std::map<std::string, sdbus::Variant> metadata{
            {"mpris:trackid", sdbus::Variant(sdbus::ObjectPath("/org/wexlo/track/" + title))},
            {"xesam:title", sdbus::Variant(title)},
            {"mpris:length", sdbus::Variant(std::int64_t{180'000'000})}};
        // Metadata goes first, so the title is already in place when the status turns to Playing.
        control("SetProperty", std::string("Metadata"), sdbus::Variant(metadata));
        control("SetProperty", std::string("PlaybackStatus"), sdbus::Variant(std::string("Playing")));
    }

    // A client whose info pushes land in titles_ as "#<origin> <title>".
    PlaybackRelayClient& client() {
        if (!client_) {
            client_ = PlaybackRelayClient::make({.mainQueue = main_});
            client_->setOriginNowPlayingInfoChanged([this](NowPlayingOriginData origin, std::optional<Value::Dictionary> info,
                                                           std::optional<NowPlayingProcessData>,
                                                           std::optional<std::vector<NowPlayingCommandData>>) {
                const auto* title = info ? info->find(kTitleKey) : nullptr;
                // Pushes without info or without a string title are dropped, so a wait on titles_
                // sees titled items only.
                if (title && title->stringValue()) titles_.push({origin.id, *title->stringValue()});
            });
        }
        return *client_;
    }
    // The origin that pushed title, once it has.
    std::optional<std::int64_t> originPlaying(const std::string& title) {
        // Searches everything received since the client was made, not just new pushes, so each
        // step needs a title of its own. After {7, "First"} and {7, "Second"}, asking for "Second"
        // gives 7; asking for "First" again would return at once with the old entry.
        const auto seen = titles_.waitUntil(
            [&](const auto& all) {
                return std::any_of(all.begin(), all.end(), [&](const auto& entry) { return entry.second == title; });
            },
            kBusWait);
        for (const auto& [origin, seenTitle] : seen)
            if (seenTitle == title) return origin;
        return std::nullopt;
    }
    // Recognises the service by the executable behind each process the bus started, and gives
    // nullopt when none of them runs it.
    std::optional<pid_t> serviceProcess() const {
        for (const pid_t process : bus_->startedProcesses()) {
            // With an error code, a process that has ended in the meantime is passed over instead
            // of throwing.
            std::error_code error;
            const auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/exe", error);
            // The /proc link holds a resolved path, so the expected path is resolved too;
            // otherwise a build tree reached through a symbolic link would not match.
            if (!error && executable == std::filesystem::canonical(WEXLO_PLAYBACK_RELAY_EXECUTABLE)) return process;
        }
        return std::nullopt;
    }
    // Builds the path from this process's own log settings. That finds the service's file because
    // both processes run with the same WEXLO_HOME. A file that does not exist reads as empty text.
    std::string serviceLog() {
        std::ifstream file(WexFoundation::DiskLog::logsDirectoryURL() / nowPlayingDiskLog().subsystem() /
                           nowPlayingDiskLog().logFileName());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    WexTesting::TemporaryFolder folder_;
    WexTesting::ScopedEnvironment environment_;
    WexTesting::LogLines log_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
    std::unique_ptr<sdbus::IConnection> connection_;
    platform::dispatch::DispatchQueue main_{"main"};
    std::shared_ptr<PlaybackRelayClient> client_;
    WexTesting::Inbox<std::pair<std::int64_t, std::string>> titles_;
    std::vector<pid_t> children_;
};

// Follows one client through a killed and restarted service: the state arrives after activation, a
// command reaches the player, and the same client object recovers without being made again. The
// second service is then ended with SIGTERM to check its ordered stop.
TEST_F(PlaybackRelayBus, AClientFollowsThePlayerThroughTheServiceAcrossARestart) {
    startPlayer();
    play("First");
    client().activate();
    const auto origin = originPlaying("First");
    ASSERT_TRUE(origin) << "the state after activate";

    client().sendCommand(NowPlayingCommand::pause(), *origin);
    EXPECT_TRUE(WexTesting::waitUntil([&] {
        const auto calls = playerCalls();
        return std::find(calls.begin(), calls.end(), "Pause") != calls.end();
    }, kBusWait));

    const auto first = serviceProcess();
    ASSERT_TRUE(first);
    // SIGKILL cannot be handled, so the first process gets no chance to stop in order or to log
    // its end.
    kill(*first, SIGKILL);
    EXPECT_TRUE(bus_->waitForExit(*first, kBusWait));
    // The client must have noticed the loss before the next request; otherwise that request could
    // still go out on the dead connection and start nothing.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return log_.contains("XPC connection state: Disconnected."); }, kBusWait));
    // The next request starts the service again; the new connection is activated.
    client().refreshOriginID(*origin);
    play("Second");
    // The restarted service has to report the player under the origin number the client already
    // holds.
    EXPECT_EQ(originPlaying("Second"), origin);
    const auto second = serviceProcess();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);

    kill(*second, SIGTERM);
    // The bus started this process, so its exit status is asked of the bus and not waited for
    // directly.
    EXPECT_EQ(bus_->waitForExit(*second, kBusWait), 0);
    const auto text = serviceLog();
    EXPECT_NE(text.find("[ServiceApp] Service main."), std::string::npos);
    // The first process was killed outright and cannot have written this line, so it shows that
    // the second one went through its stop.
    EXPECT_NE(text.find("[ServiceApp] Will terminate."), std::string::npos) << text;
}

// The probe's next JSON line that `wanted` accepts; lines before it are
// dropped. nullopt when none comes within the wait.
std::optional<Value::Dictionary> probeLine(platform::posix::ChildProcess& probe,
                                           const std::function<bool(const Value::Dictionary&)>& wanted) {
    // One deadline covers all lines, and each read gets what is left of it: if unwanted lines use
    // up 10 s, the next read may wait 20 s. A stream of rejected lines therefore cannot prolong
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + kBusWait;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto line = probe.readLine(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        // No line means that the time is up or that the probe's output has ended, and in both
        // cases nothing more is worth waiting for.
        if (!line) break;
        const auto value = WexBase::ValueJSON::read(*line);
        const auto* fields = value.dictionaryValue();
        if (fields && wanted(*fields)) return *fields;
    }
    return std::nullopt;
}

// A missing key and a value that is not a string both give the empty string.
std::string text(const Value::Dictionary& fields, const std::string& key) {
    const auto* value = fields.find(key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

// An info line's {"title", "state"} as "<title> <state>", "-" for no info.
std::string brief(const Value::Dictionary& fields, const std::string& key) {
    // For example, {"title": "First", "state": 1} gives "First 1", and the same without a state
    // gives "First -1". A missing or non-dictionary value gives "-".
    const auto* info = fields.find(key);
    const auto* entries = info ? info->dictionaryValue() : nullptr;
    if (!entries) return "-";
    const auto* state = entries->find("state");
    return text(*entries, "title") + " " + std::to_string(state && state->integerValue() ? *state->integerValue() : -1);
}

TEST_F(PlaybackRelayBus, TheHelpersCenterShowsThePlayersItemSendsItsCommandsAndLetsItGo) {
    startPlayer();
    play("First");
    platform::posix::SpawnOptions options;
    options.arguments = {WEXLO_CENTER_PROBE};
    options.input = platform::posix::ChildStream::pipe;
    options.error = platform::posix::ChildStream::inherit;
    // The probe is not in children_, so TearDown does not kill it; this option ties its life to
    // the test process.
    options.endsWithParent = true;
    auto probe = platform::posix::ChildProcess::spawn(options);
    // Makes a filter for probeLine() from an event name and an optional further check. Both are
    // captured by value, since the returned filter outlives this call.
    const auto event = [](const std::string& name, std::function<bool(const Value::Dictionary&)> more = {}) {
        return [name, more](const Value::Dictionary& fields) { return text(fields, "event") == name && (!more || more(fields)); };
    };

    const auto ready = probeLine(probe, event("ready"));
    ASSERT_TRUE(ready);
    const auto* helper = ready->find("helper");
    ASSERT_TRUE(helper && helper->boolValue() == std::optional(true)) << "the probe is the helper by its file name";
    // Only the helper's stream yields events.
    ASSERT_TRUE(probeLine(probe, event("infoChanged", [](const auto& fields) { return brief(fields, "newInfo") == "First 1"; })));

    // Asks for at least this many calls, so extra ones do not fail the test.
    const auto playerReceived = [&](const std::string& call, std::size_t count) {
        return WexTesting::waitUntil([&] {
            const auto calls = playerCalls();
            return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call)) >= count;
        }, kBusWait);
    };
    probe.input().writeAll(std::string_view("pause\n"));
    EXPECT_TRUE(playerReceived("Pause", 1));
    probe.input().writeAll(std::string_view("play\n"));
    EXPECT_TRUE(playerReceived("Play", 1));

    kill(children_.front(), SIGKILL); // the player, started first
    EXPECT_TRUE(probeLine(probe, event("localInfo", [](const auto& fields) { return brief(fields, "info") == "-"; })))
        << "the item goes with its player";
}

TEST_F(PlaybackRelayBus, AnUnidentifiedCopyOfTheServiceIsRefusedByTheClient) {
    start({WEXLO_PLAYBACK_RELAY_UNIDENTIFIED});
    // The copy needs time to take the name, and the lookup answers with an error until then, which
    // counts as "not yet". Looking up an owner does not make the bus start a service, so the real
    // one stays out of the way.
    ASSERT_TRUE(WexTesting::waitUntil([&] {
        try {
            auto proxy = sdbus::createProxy(*connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
            std::string owner;
            proxy->callMethod("GetNameOwner").onInterface("org.freedesktop.DBus")
                .withArguments(WexFoundation::kPlaybackRelayServiceName()).storeResultsTo(owner);
            return !owner.empty();
        } catch (const sdbus::Error&) {
            return false;
        }
    }, kBusWait));
    client().activate();
    EXPECT_TRUE(WexTesting::waitUntil([&] { return log_.contains("XPC connection state: Failed."); }, kBusWait));
    // The refusal is thrown by the call itself, so a normal return would mean that the command was
    // accepted.
    try {
        client().sendCommand(NowPlayingCommand::play(), 1);
        ADD_FAILURE() << "the copy answered";
    } catch (const platform::xpc::XPCError& error) {
        EXPECT_EQ(error.errorCode(), platform::xpc::XPCError::Code::refused);
    }
    EXPECT_FALSE(serviceProcess()) << "the bus started no service while the copy owned the name";
}

} // namespace
