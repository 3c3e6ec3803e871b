/*
 * Gives each test its own server, client and, on first use, center, with time that moves when the
 * test moves it. SetUp exports the scripted relay on the bus and makes a client for it; center()
 * then builds the center around that client. push() hands the center an origin update on the main
 * queue and lets it settle, stored() reads the resulting container, and serviceSees() waits for a
 * request to arrive at the relay. The two manual clocks and now_ are independent of one another,
 * so a test has to move the one that the behavior under test reads.
 */
#pragma once

// The now-playing center on a manual main queue and clock, fed through the
// real client from a scripted service on the loopback bus, for the tests of
// the center and of what is built on it.

#include "now-playing/center/NowPlayingCenter.hpp"
#include "now-playing/center/PlaybackRelayInterface.hpp"
#include "now-playing/center/tests/PlaybackRelayTestSupport.hpp"
#include "now-playing/launcher/NowPlayingContentController.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/workspace/InMemoryWorkspace.hpp"
#include "platform/xpc/LoopbackBus.hpp"
#include "platform/xpc/XPCServer.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace WexNowPlayingTesting {

using namespace WexNowPlaying;
using namespace std::chrono_literals;
using WexBase::Value;

// Report times in the tests are written relative to this, so ages come out exact: kNow - 3600 is a
// report one hour old.
inline constexpr double kNow = 800'000'000; // seconds since 2001
inline const std::string kBrowser = "firefox";
inline const std::string kPlayer = "org.example.Player";

// The PNG signature and two fill bytes: enough to tell two artworks apart by comparison, but not a
// picture that can be decoded.
inline WexBase::Data pngBytes(std::uint8_t fill) { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, fill, fill}; }

inline NowPlayingDeviceData deviceData() { return NowPlayingDeviceData("DEV", "group", "pair", "Desk", "Room", 1, "PC", "PC"); }
inline NowPlayingOriginData originData(std::int64_t id, bool local = false) {
    return NowPlayingOriginData(id, "Origin " + std::to_string(id), local, deviceData());
}
inline NowPlayingOriginData localOrigin() { return originData(1, true); }
inline NowPlayingProcessData processData(std::int32_t pid, const std::string& bundle = kPlayer) {
    return NowPlayingProcessData(pid, bundle, std::nullopt, "Player", 2, std::nullopt);
}

// Carries no duration and no report time; a test that depends on either adds it with adding().
inline Value::Dictionary itemInfo(const std::string& id, const std::string& title) {
    return {{std::string(kNowPlayingInfoContentItemIdentifier), id}, {"kMRMediaRemoteNowPlayingInfoTitle", title}};
}
inline Value::Dictionary adding(Value::Dictionary dictionary, std::string_view key, Value value) {
    dictionary.set(std::string(key), std::move(value));
    return dictionary;
}

class NowPlayingCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment_.set("WEXLO_HOME", home_.path().string());
        // Answers that the disk log is not disabled, because many tests count the lines it holds.
        WexFoundation::DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(false); });
        auto object = std::make_shared<platform::xpc::XPCExportedObject>();
        configurePlaybackRelayInterface(*object, relay_);
        server_ = std::make_unique<platform::xpc::XPCServer>(
            WexFoundation::XPCServiceID::nowPlaying(), object, nullptr,
            platform::xpc::XPCServer::Options{.transport = bus_->transportFactory()});
        server_->resume();
        // Takes its transport from the same bus as the server above, which is what connects the
        // two.
        client_ = PlaybackRelayClient::make(
            {.transport = bus_->transportFactory(), .mainQueue = main_, .connectTimeout = 2s, .requestTimeout = 5s});
        workspace_->addApplication({.identifier = kPlayer, .name = "Player"});
    }
    void TearDown() override {
        // The center is released first, on the main queue where the tests drive it, while the
        // client it was given and the server behind that client still exist.
        main_.sync([&] { center_.reset(); });
        client_.reset();
        server_.reset();
        WexFoundation::DiskLog::flush();
    }

    // The arguments count on the first call alone, which builds the center; later calls return
    // that one whatever they pass. push() and stored() call this with the defaults, so a test that
    // wants other switches calls center(...) before them.
    NowPlayingCenter& center(bool policies = true, bool helper = true) {
        if (!center_) {
            auto content = NowPlayingContentController::make(
                {.defaults = platform::defaults::Defaults::open("group", home_.path() / "Preferences"),
                 .isDovezMusicSupported = false});
            center_ = NowPlayingCenter::make({.client = client_,
                                              .mainQueue = main_,
                                              .workspace = workspace_,
                                              .contentController = content,
                                              .scheduler = {.clock = schedulerClock_,
                                                            .onCompletion = [this](auto) { checks_.push(1); }},
                                              .now = [this] { return WexBase::Date{now_}; },
                                              .invalidationPoliciesEnabled = policies,
                                              .isRunningInHelper = helper,
                                              .isDovezMusicSupported = false});
            main_.sync([&] { center_->activate(); });
            settle();
        }
        return *center_;
    }

    // Runs the queued main-queue work, then closes the coalescing group.
    void settle() {
        // An empty sync returns once the work queued before it has run; the second one covers work
        // that this work queued in turn.
        main_.sync([] {});
        main_.sync([] {});
        // Moves time by exactly one interval, so a group still open is closed; the sync after it
        // runs what the timer queued.
        clock_.advance(NowPlayingCenter::coalescingInterval);
        main_.sync([] {});
    }
    void push(NowPlayingOriginData origin, std::optional<Value::Dictionary> info, std::optional<NowPlayingProcessData> proc,
              std::optional<std::vector<NowPlayingCommandData>> commands = std::nullopt) {
        center();
        main_.sync([&] { center_->processOriginUpdate({std::move(origin), std::move(info), std::move(proc), std::move(commands)}); });
        settle();
    }
    std::optional<NowPlayingContainer> stored(std::int64_t id) {
        const auto all = center().containersByID();
        const auto found = all.find(id);
        return found == all.end() ? std::nullopt : std::optional(found->second);
    }
    // Waits until the service has seen `request` count times.
    bool serviceSees(const std::string& request, std::size_t count = 1) {
        // The wait can also end without enough matches, so the returned requests are counted again
        // to give the result.
        const auto seen = relay_->requests.waitUntil(
            [&](const auto& all) { return std::size_t(std::count(all.begin(), all.end(), request)) >= count; });
        return std::size_t(std::count(seen.begin(), seen.end(), request)) >= count;
    }

    WexTesting::TemporaryFolder home_;
    WexTesting::ScopedEnvironment environment_;
    // Lines are read once the main queue has run dry and the disk log is written.
    WexTesting::LogLines log_{[this] {
        main_.sync([] {});
        WexFoundation::DiskLog::flush();
    }};
    // Declared before main_, which holds its address: it is constructed earlier and destroyed
    // later.
    platform::dispatch::ManualClock clock_;
    // Drives the expiration checks. It is separate from clock_, so settle() does not bring a check
    // closer.
    platform::dispatch::ManualClock schedulerClock_;
    platform::dispatch::DispatchQueue main_{"main", platform::dispatch::QueueOptions{.clock = &clock_}};
    std::shared_ptr<platform::xpc::LoopbackBus> bus_ = platform::xpc::LoopbackBus::create();
    std::shared_ptr<ScriptedRelay> relay_ = std::make_shared<ScriptedRelay>();
    std::unique_ptr<platform::xpc::XPCServer> server_;
    std::shared_ptr<PlaybackRelayClient> client_;
    std::shared_ptr<platform::workspace::InMemoryWorkspace> workspace_ = std::make_shared<platform::workspace::InMemoryWorkspace>();
    // Read anew at each call of the center's now function; a test ages a report by assigning here,
    // and advancing the clocks leaves it alone.
    double now_ = kNow;
    WexTesting::Inbox<int> checks_; // one per expiration check run
    std::shared_ptr<NowPlayingCenter> center_;
};

} // namespace WexNowPlayingTesting
