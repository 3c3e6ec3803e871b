/*
 * Runs the MPRIS backend against real player processes on a private bus and turns its callback API
 * into blocking calls for tests. SetUp() brings up the bus and a control connection; the test then
 * starts players and the backend itself, since remote stays null until startRemote(). Queries
 * build on one another: origin() feeds clients(), clientNamed() picks from those, pathOf() joins
 * both, and state(), item() and send() address the player by that path. A player is driven through
 * control(), and the effect is then awaited through the backend with the waitFor helpers. Answers
 * arrive on queue and reach the test thread through an Inbox.
 */
#pragma once

// A private session bus with test players on it and an MPRIS backend
// watching them, for the tests of the MPRIS backend.

#include "platform/mediaremote/MediaRemoteNames.hpp"
#include "platform/mediaremote/MprisMediaRemote.hpp"

#include "platform/dispatch/NotificationCenter.hpp"

#include "testing/SpawnedChild.hpp"
#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <csignal>
#include <unistd.h>

namespace WexBase {
// How a failed expectation shows an error.
inline void PrintTo(const DomainError& error, std::ostream* out) {
    *out << error.domain() << " " << error.code() << " \"" << error.errorDescription() << "\"";
}
} // namespace WexBase

namespace platform::mediaremote::testing {

inline constexpr auto kControl = "org.wexlo.TestPlayer.Control";

// The one answer a call gave; throws, naming the call, when none came in time.
template <class T>
T answer(const std::vector<T>& answers, const char* call) {
    // Throwing ends a helper that has no value to return, so a missing answer is not mistaken for
    // a default one.
    if (answers.empty()) throw std::runtime_error(std::string("no answer to ") + call);
    return answers.front();
}

struct MprisFixture : ::testing::Test {
    WexTesting::TemporaryFolder folder;
    std::unique_ptr<WexTesting::PrivateSessionBus> bus;
    std::unique_ptr<sdbus::IConnection> connection;
    platform::dispatch::NotificationCenter center;
    // The backend's idea of now, read through options(). Nothing in the fixture advances it, so
    // time stands at 1000 until a test stores another value; it is atomic because the backend may
    // read it from another thread.
    std::atomic<double> clock{1000};
    std::unique_ptr<MprisMediaRemote> remote;
    platform::dispatch::DispatchQueue queue{"MprisTests"};
    std::vector<pid_t> children;

    void SetUp() override {
        // The bus comes first: createSessionBusConnection() takes no address and looks the session
        // bus up itself, so the private one has to be up by then.
        bus = std::make_unique<WexTesting::PrivateSessionBus>(folder.path(), "");
        connection = sdbus::createSessionBusConnection();
    }

    void TearDown() override {
        // The backend goes first, while the players, the bus and the center it points to still
        // exist. The connection is dropped before the bus it talks to is stopped.
        remote.reset();
        // SIGCONT wakes a player that a test left stopped and does nothing to a running one.
        for (const auto pid : children) {
            ::kill(pid, SIGCONT);
            ::kill(pid, SIGKILL);
            WexTesting::waitForExit(pid, std::chrono::seconds(5));
        }
        connection.reset();
        bus->stop();
    }

    MprisMediaRemote::Options options() {
        // The options point into the fixture (center and, through this, clock), so a backend made
        // from them must not outlive it. A test can change the returned copy and hand it to
        // startRemote().
        return {.center = &center,
                .now = [this] { return clock.load(); },
                .computerName = std::string("Test Desk")};
    }

    void startRemote() { startRemote(options()); }
    void startRemote(MprisMediaRemote::Options given) {
        // On a second call the new backend is built before the assignment destroys the old one, so
        // for a moment both watch the bus.
        remote = std::make_unique<MprisMediaRemote>(std::move(given));
        remote->MRMediaRemoteSetWantsNowPlayingNotifications(true);
        remote->MRMediaRemoteSetWantsSupportedCommandsChangedNotifications(true);
    }

    pid_t startPlayer(const std::string& name, std::vector<std::string> arguments = {}) {
        // The program and the name go in front of the caller's arguments: {"a", "b"} becomes
        // WEXLO_TEST_PLAYER, name, "a", "b".
        arguments.insert(arguments.begin(), {WEXLO_TEST_PLAYER, name});
        auto child = WexTesting::spawnWithOutput(arguments);
        EXPECT_GT(child.pid, 0);
        // Waits up to ten seconds for the player to print "ready", so that a control() call made
        // right after this one finds it.
        const auto ready = WexTesting::readOutput(child.output, std::chrono::seconds(10), true);
        ::close(child.output);
        EXPECT_EQ(ready, std::optional<std::string>("ready"));
        children.push_back(child.pid);
        return child.pid;
    }

    template <class... Arguments>
    void control(const std::string& player, const std::string& method, const Arguments&... arguments) {
        // Without storeResultsTo() the call is made when the statement ends, and it blocks until
        // the player replies; an error reply is thrown as sdbus::Error. The backend may still
        // learn of the change later, so follow up with a waiting helper.
        auto proxy = sdbus::createProxy(*connection, player, "/org/wexlo/TestPlayer");
        proxy->callMethod(method).onInterface(kControl).withArguments(arguments...);
    }

    std::vector<std::string> calls(const std::string& player) {
        auto proxy = sdbus::createProxy(*connection, player, "/org/wexlo/TestPlayer");
        std::vector<std::string> result;
        proxy->callMethod("Calls").onInterface(kControl).storeResultsTo(result);
        return result;
    }

    MROriginRef origin() {
        // The callback shares ownership of the inbox, here and in the queries below: an answer
        // that comes after the wait has run out still finds a live inbox.
        auto inbox = std::make_shared<WexTesting::Inbox<MROriginRef>>();
        remote->MRMediaRemoteGetAvailableOrigins(queue, [inbox](std::vector<MROriginRef> origins) { inbox->push(origins.at(0)); });
        return answer(inbox->waitFor(1), "MRMediaRemoteGetAvailableOrigins");
    }

    std::vector<MRNowPlayingClientRef> clients() {
        auto inbox = std::make_shared<WexTesting::Inbox<std::vector<MRNowPlayingClientRef>>>();
        remote->MRMediaRemoteGetNowPlayingClientsForOrigin(origin(), queue, [inbox](const auto& answer) {
            // An error becomes an empty list, so it looks the same as having no clients; a missing
            // answer throws instead.
            inbox->push(answer.value() ? *answer.value() : std::vector<MRNowPlayingClientRef>{});
        });
        return answer(inbox->waitFor(1), "MRMediaRemoteGetNowPlayingClientsForOrigin");
    }

    bool waitForClients(std::size_t count) {
        // The count must match exactly: with three clients, waiting for two goes on until one
        // leaves or ten seconds pass.
        return WexTesting::waitUntil([&] { return clients().size() == count; }, std::chrono::seconds(10));
    }

    MRNowPlayingClientRef clientNamed(const std::string& bundle) {
        for (auto& client : clients())
            if (client->bundleIdentifier == bundle) return client;
        return nullptr;
    }

    MRPlayerPathRef pathOf(const std::string& bundle) {
        // The client is looked up afresh on every call, so a path follows the current client list.
        // An unknown bundle passes a null client on instead of failing here.
        return MediaRemote::MRNowPlayingPlayerPathCreate(origin(), clientNamed(bundle), std::nullopt);
    }

    std::uint32_t state(const std::string& bundle) {
        auto inbox = std::make_shared<WexTesting::Inbox<std::uint32_t>>();
        remote->MRMediaRemoteGetPlaybackStateForPlayer(pathOf(bundle), queue, [inbox](std::uint32_t s) { inbox->push(s); });
        return answer(inbox->waitFor(1), "MRMediaRemoteGetPlaybackStateForPlayer");
    }

    bool waitForState(const std::string& bundle, std::uint32_t expected) {
        return WexTesting::waitUntil([&] { return state(bundle) == expected; }, std::chrono::seconds(10));
    }

    // The current item of the player: its content item (null when none came).
    MRContentItemRef item(const std::string& bundle, bool artwork = false,
                          std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        auto request = MediaRemote::MRPlaybackQueueRequestCreateDefault();
        if (artwork) MediaRemote::MRPlaybackQueueRequestSetIncludeArtwork(request, 600, 600);
        auto inbox = std::make_shared<WexTesting::Inbox<MRContentItemRef>>();
        remote->MRMediaRemoteRequestNowPlayingPlaybackQueueForPlayerSync(
            pathOf(bundle), request, queue,
            [inbox](const WexBase::Outcome<MRPlaybackQueueRef>& answer) {
                inbox->push(
                    MediaRemote::MRPlaybackQueueGetContentItemAtOffset(answer.value() ? *answer.value() : nullptr, 0));
            });
        // The bound covers this wait alone; the queries inside pathOf() have their own. Null can
        // mean a late answer, an error or a queue without an item.
        const auto got = inbox->waitFor(1, bound);
        return got.empty() ? nullptr : got.at(0);
    }

    WexBase::Value::Dictionary info(const std::string& bundle) {
        const auto got = item(bundle);
        // An empty dictionary stands both for no item and for an item without info.
        return got && got->nowPlayingInfo ? *got->nowPlayingInfo : WexBase::Value::Dictionary{};
    }

    // Why the command was not done; none when it was. A command that was not
    // sent, or got no answer, fails with an error of the domain "test".
    std::optional<WexBase::DomainError> send(const std::string& bundle, std::uint32_t command,
                                             std::optional<WexBase::Value::Dictionary> options = std::nullopt) {
        auto inbox = std::make_shared<WexTesting::Inbox<WexBase::Outcome<WexBase::Value>>>();
        const bool sent = remote->MRMediaRemoteSendCommandToPlayer(
            command, std::move(options), pathOf(bundle), 1, queue,
            [inbox](const WexBase::Outcome<WexBase::Value>& answer) { inbox->push(answer); });
        // The code tells the two local failures apart: 1 when the backend declined to send, in
        // which case nothing is waited for, and 2 when it sent but no answer came.
        if (!sent) return WexBase::DomainError("test", 1, "not sent");
        const auto got = inbox->waitFor(1);
        if (got.empty()) return WexBase::DomainError("test", 2, "no answer");
        if (const auto* error = got.at(0).error()) return *error;
        return std::nullopt;
    }

    // Each change of the origin's now-playing application, as "client" or
    // "none" (no client now), into changes until the token ends.
    [[nodiscard]] WexBase::Cancellable observeApplicationChanges(WexTesting::Inbox<std::string>& changes) {
        // The observer holds changes by reference, so the inbox must outlive the returned token.
        return center.addObserver(std::string(kMRMediaRemoteOriginNowPlayingApplicationDidChangeNotification), nullptr,
                                  std::nullopt, [&changes](const platform::dispatch::Notification& n) {
                                      const auto* info = userInfoOf(n.object);
                                      changes.push(info && info->contains(std::string(kMRNowPlayingClientUserInfoKey))
                                                       ? "client"
                                                       : "none");
                                  });
    }
};

} // namespace platform::mediaremote::testing
