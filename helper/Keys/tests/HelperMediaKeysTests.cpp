// The helper's media keys over the real host and agents on a private session
// bus: this test program carries the helper's identity, so the agents accept
// it as their host. The test agent takes its key events from a FIFO.

#include "helper/Keys/HelperMediaKeys.hpp"

#include "helper/Audio/HelperAudio.hpp"
#include "audio/Router/AudioRouter.hpp"

#include "WexFoundation/Settings/SettingsKey.hpp"
#include "media-key-tap/KeyInterceptorIdentity.hpp"
#include "media-key-tap/host/KeyInterceptorHost.hpp"
#include "platform/display/TestSupport/MemoryDisplayServices.hpp"
#include "platform/xpc/XPCServer.hpp"
#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/PulseAudioServer.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace WexloHelper {
namespace {

using namespace std::chrono_literals;
using KeyInterceptor::MediaKeyType;
using WexCore::ActionHUDTriggerEvent;
using HUD = std::pair<ActionHUDTriggerEvent, double>;

// Checks wantedKeys() alone, as a table of preferences and expected sets; it needs no bus, host or
// agent.
TEST(HelperMediaKeys, TakesTheKeysOfEnabledHUDEventsOnlyWhileTheNativeHUDIsHidden) {
    const std::set<MediaKeyType> volume{MediaKeyType::soundUp, MediaKeyType::soundDown, MediaKeyType::mute};
    const std::set<MediaKeyType> brightness{MediaKeyType::brightnessUp, MediaKeyType::brightnessDown};
    std::set<MediaKeyType> both = volume;
    both.insert(brightness.begin(), brightness.end());
    struct Case {
        bool hide;
        std::vector<ActionHUDTriggerEvent> disabled;
        std::set<MediaKeyType> keys;
    };
    // An event without keys of its own, such as nowPlaying, changes nothing when disabled. The
    // first and last rows show that the hide preference decides first: while it is false the set
    // is empty whatever the list holds.
    const Case cases[] = {
        {false, {}, {}},
        {true, {}, both},
        {true, {ActionHUDTriggerEvent::nowPlaying}, both},
        {true, {ActionHUDTriggerEvent::volume}, brightness},
        {true, {ActionHUDTriggerEvent::brightness}, volume},
        {true, {ActionHUDTriggerEvent::brightness, ActionHUDTriggerEvent::volume}, {}},
        {false, {ActionHUDTriggerEvent::brightness}, {}},
    };
    // The message prints the flag and the number of disabled events, so "12" means hidden with
    // both events disabled.
    for (const auto& c : cases) EXPECT_EQ(HelperMediaKeys::wantedKeys(c.hide, c.disabled), c.keys) << c.hide << c.disabled.size();
}

// Joins a private bus, the helper's server and the real host with in-memory displays. The order of
// the members matters: the folder comes before the bus, which is built from its path, and both
// outlive the server and host declared after them.
class HelperMediaKeysTest : public ::testing::Test {
protected:
    HelperMediaKeysTest() : bus(folder.path(), "") {
        // No sound server unless a test starts one: nothing reaches this user's.
        environment.set("PULSE_SERVER", "unix:" + (folder.path() / "no-sound-server").string());
    }

    // Call this before options(), which copies the host pointer; start() dereferences it. The host
    // is made first, with callbacks that look up the server when they run, so nothing may trigger
    // them until the server is assigned below.
    void serve(const std::filesystem::path& agent) {
        host = KeyInterceptor::KeyInterceptorHost::make({
            .exportObject = [this](auto object) { return server->exportObject(std::move(object)); },
            .clients = [this] { return server->clients(); },
            .executable = agent,
        });
        // The host's members join the exported object before the server resumes, so an agent that
        // connects finds them there.
        host->addMembers(*helperObject);
        server = std::make_unique<platform::xpc::XPCServer>(
            platform::xpc::BusServiceAddress::machService(KeyInterceptor::KeyInterceptorIdentity::hostMachServiceName()),
            helperObject, nullptr, platform::xpc::XPCServer::Options{});
        server->resume();
    }

    // Without audio the volume keys return no level and so show no HUD. The shared pointer
    // captured in volumeKey keeps the audio alive as long as the options' new owner needs it.
    HelperMediaKeys::Options options(std::shared_ptr<HelperAudio> audio = nullptr) {
        return {
            .host = host,
            .hideNativeHUD = hide,
            .disabledEvents = disabled,
            .volumeKey = [audio](MediaKeyType key) { return audio ? audio->applyVolumeKey(key) : std::nullopt; },
            .displays = displays,
            .showHUD = [this](ActionHUDTriggerEvent event, double value) { huds.push({event, value}); },
            .say = [this](std::string_view line) { lines.push(std::string(line)); },
        };
    }

    bool agentRuns() const { return host->agentProcessIDForTesting().has_value(); }

    // Both are null when a test is skipped before serve(). The host goes first because its
    // callbacks use the server; the destructor of the test's HelperMediaKeys may have invalidated
    // it already.
    void TearDown() override {
        if (host) host->invalidate();
        if (server) server->invalidate();
    }

    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus;
    WexTesting::ScopedEnvironment environment;
    const std::shared_ptr<WexFoundation::CompositeKeyValueStore> store = WexFoundation::CompositeKeyValueStore::makeWexloStore();
    // The default is false, so a test starts with no keys wanted until it sets this.
    const std::shared_ptr<WexFoundation::SettingsKeyBacked<bool>> hide = WexFoundation::SettingsKeyBacked<bool>::make(
        false, WexFoundation::SettingsKey::hideNativeVolumeHUD, {WexFoundation::SettingsScope::appGroup()}, store);
    const std::shared_ptr<WexFoundation::SettingsKeyBacked<std::vector<ActionHUDTriggerEvent>>> disabled =
        WexFoundation::SettingsKeyBacked<std::vector<ActionHUDTriggerEvent>>::make(
            {}, WexFoundation::SettingsKey::disabledActionHUDTriggerEvents, {WexFoundation::SettingsScope::appGroup()}, store);
    const std::shared_ptr<platform::display::MemoryDisplayServices> displays =
        std::make_shared<platform::display::MemoryDisplayServices>();
    const std::shared_ptr<platform::xpc::XPCExportedObject> helperObject = std::make_shared<platform::xpc::XPCExportedObject>();
    std::unique_ptr<platform::xpc::XPCServer> server;
    std::shared_ptr<KeyInterceptor::KeyInterceptorHost> host;
    WexTesting::Inbox<HUD> huds;
    WexTesting::Inbox<std::string> lines;
};

// The preference on: the agent swallows the keys, a volume-up press moves
// the sound server's default sink by the audio router's step and a
// brightness press the display, each shown on the HUD slot with the level
// the router (or the display) then has; the mute key mutes through the
// router, the next volume-up unmutes a step higher; the volume event off
// gives its keys back; the preference off ends the agent, so the keys reach
// the desktop again.
TEST_F(HelperMediaKeysTest, PressesMoveVolumeAndBrightnessAndReachTheHUDWhileThePreferenceHolds) {
    if (!WexTesting::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio and pactl are not installed";
    WexTesting::PulseAudioServer sound;
    sound.loadModule("module-null-sink", "sink_name=speakers");
    sound.pactl({"set-default-sink", "speakers"});
    sound.pactl({"set-sink-volume", "speakers", "50%"});
    const auto audio = std::make_shared<HelperAudio>(HelperAudio::Options{.server = sound.address()});
    audio->activate();
    // A press is stepped from the level the router knows, so the test waits for it to see the 50 %
    // set above; 0.5 is exact in a float and can be compared directly.
    ASSERT_TRUE(WexTesting::waitUntil([&] {
        const auto router = audio->router();
        return router && router->userInitiatedOutputLevel() == 0.5F;
    })) << "the router never saw the sink at 50 %";
    displays->setDisplay(1, {.canChangeBrightness = true, .brightness = 0.5F, .userBrightness = std::nullopt});

    const auto fifo = folder.path() / "keys";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Set before the agent is started, so that the new process can inherit it.
    environment.set("WEXLO_TEST_AGENT_FIFO", fifo.string());
    serve(WEXLO_KEY_INTERCEPTOR_TEST_AGENT);
    HelperMediaKeys keys(options(audio));
    keys.start();
    // The wanted set is empty and equals the one State begins with, so start() asks the host for
    // nothing and no agent appears.
    EXPECT_TRUE(keys.interceptedKeyTypes().empty());
    EXPECT_FALSE(agentRuns());

    hide->setWrappedValue(true);
    ASSERT_TRUE(WexTesting::waitUntil([&] { return agentRuns(); })) << "no agent for the hidden HUD";
    // Kept to show later that the same process serves a smaller set, and that it is gone at the
    // end.
    const pid_t agent = *host->agentProcessIDForTesting();
    EXPECT_EQ(keys.interceptedKeyTypes().size(), 5u);
    {
        // Opening the FIFO waits for the agent's tap.
        std::ofstream events(fifo);
        events << "0 down\n0 up\n2 down\n2 up\n" << std::flush;
    }
    // One step is 1/16: 0.5 + 0.0625 = 0.5625, for the sink and the display alike. The key-up
    // lines add no HUD entry.
    EXPECT_THAT(huds.waitFor(2), ::testing::ElementsAre(HUD{ActionHUDTriggerEvent::volume, 0.5625},
                                                        HUD{ActionHUDTriggerEvent::brightness, 0.5625}));
    // PulseAudio counts 65536 as 100 %, and 0.5625 × 65536 = 36864; the 56.25 % is printed as 56
    // %.
    EXPECT_THAT(sound.pactl({"get-sink-volume", "speakers"}), ::testing::HasSubstr("36864 /  56%"));
    {
        std::ofstream events(fifo);
        events << "7 down\n7 up\n" << std::flush;
    }
    // Muted is shown as 0, although the sink keeps its volume for the next step.
    EXPECT_THAT(huds.waitFor(3).back(), (HUD{ActionHUDTriggerEvent::volume, 0.0}));
    EXPECT_THAT(sound.pactl({"get-sink-mute", "speakers"}), ::testing::HasSubstr("yes"));
    {
        std::ofstream events(fifo);
        events << "0 down\n0 up\n" << std::flush;
    }
    // The step starts from the kept 0.5625, not from the 0 shown while muted: 0.5625 + 0.0625 =
    // 0.625, or 40960 of 65536.
    EXPECT_THAT(huds.waitFor(4).back(), (HUD{ActionHUDTriggerEvent::volume, 0.625}));
    EXPECT_THAT(sound.pactl({"get-sink-mute", "speakers"}), ::testing::HasSubstr("no"));
    EXPECT_THAT(sound.pactl({"get-sink-volume", "speakers"}), ::testing::HasSubstr("40960 /"));
    // A single write shows that the volume and mute presses left the display alone.
    EXPECT_THAT(displays->displayWrites(), ::testing::ElementsAre(std::pair<std::uint32_t, float>(1, 0.5625F)));

    disabled->setWrappedValue({ActionHUDTriggerEvent::volume});
    // Read without waiting: the test relies on the observer having run follow() by the time the
    // setter returns.
    EXPECT_EQ(keys.interceptedKeyTypes(), (std::set<MediaKeyType>{MediaKeyType::brightnessUp, MediaKeyType::brightnessDown}));
    // A set that shrinks but is not empty goes to the running agent; the process is not replaced.
    EXPECT_EQ(host->agentProcessIDForTesting(), agent);

    hide->setWrappedValue(false);
    EXPECT_TRUE(keys.interceptedKeyTypes().empty());
    ASSERT_TRUE(WexTesting::waitUntil([&] { return !agentRuns(); })) << "the agent outlived the preference";
    // Signal 0 sends nothing and only asks whether the process exists. An ended child that nobody
    // has waited for still counts as existing, so a failure here means it was reaped.
    EXPECT_TRUE(WexTesting::waitUntil([&] { return ::kill(agent, 0) != 0; })) << "the agent was not reaped";
    // Nothing reads the key events any more: they stay with the desktop.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // A non-blocking open for writing fails with ENXIO when no process has the FIFO open for
    // reading; without O_NONBLOCK the open would hang here.
    EXPECT_EQ(writer, -1);
    EXPECT_EQ(errno, ENXIO);
    if (writer >= 0) ::close(writer);
    // Four key-down events were written in all, and each gave one entry.
    EXPECT_EQ(huds.values().size(), 4u);
    EXPECT_TRUE(lines.values().empty()) << lines.values().front();
}

// An agent without access to the input devices says so once, and again only
// after it had access in between; a failed agent once; quitting ends it.
TEST_F(HelperMediaKeysTest, AnAgentWithoutAccessIsSaidOnceAndTheStandDownEndsIt) {
    const auto script = folder.path() / "statuses";
    // Traced through statusChanged(): the first 1 gives a line, the second is a repeat, 2 clears
    // the memory, the next 1 gives a line again, the first 3 gives the failure line and the last
    // is a repeat. That makes three lines.
    std::ofstream(script) << "status 1\nstatus 1\nstatus 2\nstatus 1\nstatus 3\nstatus 3\n";
    // The same name serve() opens its server under, so the fake agent reports to this test's host.
    environment.set("WEXLO_FAKE_AGENT_BUS_NAME", KeyInterceptor::KeyInterceptorIdentity::hostMachServiceName());
    environment.set("WEXLO_FAKE_AGENT_FIFO", script.string());
    serve(WEXLO_FAKE_KEY_INTERCEPTOR_AGENT);
    // Already on before start(), so the first follow() asks for the keys; the test above reaches
    // the agent through the observer instead.
    hide->setWrappedValue(true);
    HelperMediaKeys keys(options());
    keys.start();

    const std::string noAccess = "media keys pass through to the desktop: the media-key agent cannot open the input "
                                 "devices and /dev/uinput (see \"Media keys without root\" in the README)";
    EXPECT_THAT(lines.waitFor(3), ::testing::ElementsAre(noAccess, noAccess,
                                                         "media keys pass through to the desktop: the media-key agent "
                                                         "could not start or take the keys"));
    // Reporting a failure has not ended the process, so the stand-down below has something to end.
    ASSERT_TRUE(agentRuns());
    const pid_t agent = *host->agentProcessIDForTesting();

    keys.standDown();
    // Not polled: the host must have let go of the agent by the time standDown() returns.
    EXPECT_FALSE(agentRuns());
    EXPECT_TRUE(keys.interceptedKeyTypes().empty());
    EXPECT_TRUE(WexTesting::waitUntil([&] { return ::kill(agent, 0) != 0; })) << "the agent was not reaped";
    // Later changes start nothing.
    hide->setWrappedValue(false);
    // Off and on again would be a new wanted set for a live follow(); with the observations
    // cancelled and stoodDown set it reaches nobody. The destructor's second standDown() then
    // returns at once.
    hide->setWrappedValue(true);
    EXPECT_FALSE(agentRuns());
    EXPECT_EQ(lines.values().size(), 3u);
}

} // namespace
} // namespace WexloHelper
