// The action HUD's and the Now Playing HUD's controllers over a manual clock:
// which events and which live device changes show the action HUD (as the
// preferences enable them), what it shows, replacement and hang time; which
// track changes show the Now Playing HUD (its switches, the Focus filter,
// the active application), its style and hang time, and the
// "ShowNowPlayingHUD" request.

#include "WexUI/HUD/ActionHUDController.hpp"
#include "WexUI/HUD/NowPlayingHUDController.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace WexUI {
namespace {

using namespace std::chrono_literals;
using WexCore::ActionHUDTriggerEvent;
using WexCore::NowPlayingHUDStyle;
using WexFoundation::Device;
using WexNowPlaying::NowPlayingContainer;

// Drives the action HUD's and the Now Playing HUD's controllers on a queue with a manual clock and
// reads the outcome from presenters that record what they are told. A test calls a controller,
// settles the queue so that the posted work has run, and then looks at the presenter: events is
// the history, shown is what is up at that moment. Preferences and surroundings are plain fixture
// fields that the controllers read through callbacks, so a test can change them between two
// events. Hang times pass only when advance() moves the clock.
class RecordingActionHUD final : public ActionHUDPresenter {
public:
    void show(const ActionHUDContent& content) override {
        events.push_back("show " + content.title + " / " + content.subtitle);
        shown = content;
    }
    void hide() override {
        events.push_back("hide");
        shown.reset();
    }
    std::vector<std::string> events;
    std::optional<ActionHUDContent> shown;
};

// Logs just the title, since the tests tell tracks apart by it. Style, subtitle, album and playing
// state are read from shown, which hide() empties.
class RecordingNowPlayingHUD final : public NowPlayingHUDPresenter {
public:
    void show(const NowPlayingHUDContent& content) override {
        events.push_back("show " + content.title);
        shown = content;
    }
    void hide() override {
        events.push_back("hide");
        shown.reset();
    }
    std::vector<std::string> events;
    std::optional<NowPlayingHUDContent> shown;
};

// Base of both controller fixtures. It supplies a queue whose timers follow the manual clock, so a
// hang time can be tested to the millisecond without waiting.
class ClockedQueue : public ::testing::Test {
protected:
    // Blocks until the empty block has run, and with it the work queued before it. Without this a
    // check could look at the presenter before the controller has reached it.
    void settle() { queue.sync([] {}); }
    // Moves the clock and then settles, so a timer that falls due in this step has fired by the
    // time the call returns.
    void advance(platform::dispatch::Clock::Duration duration) {
        clock.advance(duration);
        settle();
    }

    // Must stay declared before the queue, which is given its address and is destroyed first.
    platform::dispatch::ManualClock clock;
    platform::dispatch::DispatchQueue queue{"hud", {.clock = &clock}};
};

// A paired headset, connected or not, its case lid open or closed.
Device hudHeadset(bool connected, bool lidOpen = false) {
    // The last argument of ChargingCase says whether the lid is closed, hence the negation:
    // lidOpen = true passes false. The kind is left at its default; tests that need an accessory
    // or a phone set it on the result.
    return Device{
        .id = "A1",
        .marketingName = "ZorPods",
        .name = "Ann's ZorPods",
        .chargingCase = WexFoundation::ChargingCase(1, WexFoundation::ChargingCase::LEDColor::green,
                                                    WexFoundation::ChargingCase::LEDStatus::on, !lidOpen),
        .isPaired = true,
        .isConnectedToHost = connected,
    };
}

// The controller is built by a member initialiser that uses the presenter and captures this, so
// disabled and presenter have to stay declared above hud.
class ActionHUD : public ClockedQueue {
protected:
    // Hands the controller one live change as a pair of records, before and after. A missing first
    // record stands for a device just found, a missing second for one that was lost.
    void change(std::optional<Device> previous, std::optional<Device> current) {
        hud->deviceChanged(std::move(previous), std::move(current));
        settle();
    }

    // The events switched off for the moment. It starts empty, so each event is enabled until a
    // test says otherwise.
    std::set<ActionHUDTriggerEvent> disabled{};
    std::shared_ptr<RecordingActionHUD> presenter = std::make_shared<RecordingActionHUD>();
    // The display name callback adds "Shown " in front. A title that carries the prefix therefore
    // came through the callback and was not read straight from the device.
    std::shared_ptr<ActionHUDController> hud = ActionHUDController::make(
        queue, presenter,
        {
            .isEnabled = [this](ActionHUDTriggerEvent event) { return !disabled.contains(event); },
            .displayName = [](const Device& device) { return "Shown " + device.defaultDisplayName(); },
        });
};

TEST(ActionHUDContent, EachEventShowsItsTextAndTheValue) {
    using E = ActionHUDTriggerEvent;
    struct Case {
        E event;
        ActionHUDValue value;
        std::string title, subtitle;
        std::optional<double> level;
    };
    // The volume text is rounded but the level is not: 0.504 reads "50%" and stays 0.504. Above
    // the top, 1.2 reads "MAX" and the level is held at 1.0. Muting wins over the value, so 0.7
    // becomes "Mute" with level 0.0. Events that measure nothing have no level at all, which
    // differs from a level of zero. A subtitle given with the value, as in the second host swap
    // row, replaces the event's usual text.
    const Case cases[] = {
        {E::volume, {.text = "Kim's Buds", .level = 0.504}, "Kim's Buds", "Volume: 50%", 0.504},
        {E::volume, {.text = "Kim's Buds", .level = 0.0}, "Kim's Buds", "Volume: 0%", 0.0},
        {E::volume, {.text = "Kim's Buds", .level = 1.2}, "Kim's Buds", "Volume: MAX", 1.0},
        {E::volume, {.text = "Kim's Buds", .level = 0.7, .muted = true}, "Kim's Buds", "Mute", 0.0},
        {E::brightness, {.level = 0.25}, "Brightness: 25%", "", 0.25},
        {E::bluetoothConnected, {.text = "Ann's ZorPods"}, "Ann's ZorPods", "Bluetooth device connected", std::nullopt},
        {E::bluetoothDisconnected, {.text = "Ann's ZorPods"}, "Ann's ZorPods", "Bluetooth device disconnected", std::nullopt},
        {E::headsetCaseOpened, {.text = "Ann's ZorPods"}, "Ann's ZorPods", "ZorPods charging case opened", std::nullopt},
        {E::listeningMode, {.text = listeningModeTitle(WexFoundation::ListeningMode::transparency)}, "Transparency",
         "Listening mode changes", std::nullopt},
        {E::spatialAudioMode, {.text = "Head Tracked"}, "Head Tracked", "Spatial Audio mode changes", std::nullopt},
        {E::audioInputLock, {}, "Audio Input Lock activates", "", std::nullopt},
        {E::hostSwap, {.text = "Studio Mac"}, "Studio Mac", "Host Swap transfer begins", std::nullopt},
        {E::hostSwap, {.text = "Kim's Buds", .subtitle = "Disconnecting"}, "Kim's Buds", "Disconnecting", std::nullopt},
        {E::nowPlaying, {.text = "Song"}, "Song", "Currently playing song changes", std::nullopt},
        {E::shortcutInvocation, {.text = "Show Now Playing HUD"}, "Show Now Playing HUD", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WexCore::ActionHUDTriggerEvents::description(c.event) + " " + c.value.text);
        // make() is checked directly, without a controller, so these rows depend on neither
        // preferences nor time.
        const auto content = ActionHUDContent::make(c.event, c.value);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.subtitle, c.subtitle);
        EXPECT_EQ(content.level, c.level);
    }
}

TEST_F(ActionHUD, AnEnabledEventShowsAndADisabledOneShowsNothing) {
    disabled = {ActionHUDTriggerEvent::brightness};
    // show() itself answers whether the event was accepted. The presenter is only reached on the
    // queue, which is why its log is checked after settling.
    EXPECT_FALSE(hud->show(ActionHUDTriggerEvent::brightness, {.level = 0.5}));
    settle();
    EXPECT_TRUE(presenter->events.empty());
    EXPECT_TRUE(hud->show(ActionHUDTriggerEvent::volume, {.text = "Speakers", .level = 0.5}));
    settle();
    EXPECT_EQ(presenter->events, (std::vector<std::string>{"show Speakers / Volume: 50%"}));
    // The preferences are read at each event.
    disabled = {ActionHUDTriggerEvent::volume};
    EXPECT_FALSE(hud->show(ActionHUDTriggerEvent::volume, {.text = "Speakers", .level = 0.6}));
    settle();
    // Still the one entry from before: volume was accepted the first time and refused once it had
    // been disabled.
    EXPECT_EQ(presenter->events.size(), 1u);
}

TEST_F(ActionHUD, ANewEventReplacesWhatShowsAndStartsTheHangTimeAgain) {
    hud->show(ActionHUDTriggerEvent::volume, {.text = "Speakers", .level = 0.5});
    settle();
    // Stops 500 ms short of the two-second hang time, so the first HUD is still up when the next
    // events arrive.
    advance(1500ms);
    hud->show(ActionHUDTriggerEvent::volume, {.text = "Speakers", .level = 0.5});
    // This content differs from what is up, so it takes its place directly, with no hide in
    // between, and the hang time counts from here.
    hud->show(ActionHUDTriggerEvent::listeningMode, {.text = "Transparency"});
    settle();
    EXPECT_EQ(presenter->events, (std::vector<std::string>{"show Speakers / Volume: 50%",
                                                           "show Transparency / Listening mode changes"}))
        << "the same content reaches the presenter once";
    // The clock now stands at 1500 + 1999 = 3499 ms. Had the first show's timer survived, the HUD
    // would have gone at 2000 ms; the restarted one is due at 3500 ms, one step further on.
    advance(1999ms);
    EXPECT_TRUE(presenter->shown);
    advance(1ms);
    EXPECT_FALSE(presenter->shown);
    EXPECT_EQ(presenter->events.back(), "hide");

    // The same volume content as at the start is shown again, because the HUD was hidden in the
    // meantime.
    hud->show(ActionHUDTriggerEvent::volume, {.text = "Speakers", .level = 0.5});
    settle();
    hud->dismiss();
    settle();
    EXPECT_FALSE(presenter->shown);
    // Well past the two seconds the dismissed HUD would have had. The five entries are show, show,
    // hide, show, hide; a timer left running would add a sixth.
    advance(5s);
    EXPECT_EQ(presenter->events.size(), 5u) << "a dismissed HUD's timer hides nothing more";
}

TEST_F(ActionHUD, LiveDeviceChangesRaiseConnectionAndCaseEvents) {
    change(hudHeadset(false), hudHeadset(true));
    ASSERT_TRUE(presenter->shown);
    EXPECT_EQ(presenter->shown->event, ActionHUDTriggerEvent::bluetoothConnected);
    EXPECT_EQ(presenter->shown->title, "Shown Ann's ZorPods");
    change(hudHeadset(true), hudHeadset(false));
    EXPECT_EQ(presenter->shown->event, ActionHUDTriggerEvent::bluetoothDisconnected);
    // Only the lid differs between the two records, and the headset is not connected, so opening
    // the case must not depend on a connection.
    change(hudHeadset(false, false), hudHeadset(false, true));
    EXPECT_EQ(presenter->shown->event, ActionHUDTriggerEvent::headsetCaseOpened);
    // Three shows and no hide, since each event replaced the one before it within the hang time.
    EXPECT_EQ(presenter->events.size(), 3u);

    // Nothing for a found or lost device, a change of something else, an
    // open lid seen again or another user's headset.
    advance(2s);
    // The two seconds just passed made the last HUD hide. Clearing the log now removes that hide
    // as well, so the check below sees only what the following changes cause.
    presenter->events.clear();
    change(std::nullopt, hudHeadset(true));
    change(hudHeadset(true), std::nullopt);
    auto louder = hudHeadset(true);
    // Signal strength is the only difference between the records, a change that must not raise an
    // event.
    louder.smoothedRSSI = -30;
    change(hudHeadset(true), louder);
    change(hudHeadset(false, true), hudHeadset(false, true));
    // Otherwise the same closed-to-open change that raised the case event above; only the missing
    // pairing holds it back.
    auto stranger = hudHeadset(false, true);
    stranger.isPaired = false;
    change(hudHeadset(false, false), stranger);
    // A phone going from unconnected to connected is ignored because of its kind, while the
    // accessory further down makes the same change and does show.
    auto phone = hudHeadset(false);
    phone.kind = WexFoundation::DeviceKind::mobile;
    auto pluggedIn = phone;
    pluggedIn.isConnectedToHost = true;
    change(phone, pluggedIn);
    EXPECT_TRUE(presenter->events.empty());

    // An accessory (a mouse) connects over Bluetooth too.
    auto mouse = hudHeadset(false);
    mouse.kind = WexFoundation::DeviceKind::accessory;
    auto connectedMouse = mouse;
    connectedMouse.isConnectedToHost = true;
    change(mouse, connectedMouse);
    ASSERT_TRUE(presenter->shown);
    EXPECT_EQ(presenter->shown->event, ActionHUDTriggerEvent::bluetoothConnected);
    // Takes the mouse's HUD down and empties the log, so that the disabled connection below is
    // judged from an empty start.
    hud->dismiss();
    settle();
    presenter->events.clear();

    disabled = {ActionHUDTriggerEvent::bluetoothConnected};
    change(hudHeadset(false), hudHeadset(true));
    EXPECT_TRUE(presenter->events.empty()) << "a disabled event shows nothing";
}

// The classic stack's connection events: a headset's or an accessory's
// connection shows, titled with its display name, while its event is on; a
// phone's shows nothing.
TEST_F(ActionHUD, ClassicConnectionEventsRaiseConnectedAndDisconnected) {
    auto mouse = hudHeadset(true);
    mouse.kind = WexFoundation::DeviceKind::accessory;
    mouse.name = "Desk Mouse";
    auto phone = hudHeadset(true);
    phone.kind = WexFoundation::DeviceKind::mobile;
    // Each row has its own set of disabled events, so the last two repeat the headset rows with
    // just the matching event switched off.
    const struct {
        const char* name;
        Device device;
        bool connected;
        std::set<ActionHUDTriggerEvent> disabled;
        std::vector<std::string> events;
    } cases[] = {
        {"a headset connects", hudHeadset(true), true, {}, {"show Shown Ann's ZorPods / Bluetooth device connected"}},
        {"a headset disconnects", hudHeadset(false), false, {}, {"show Shown Ann's ZorPods / Bluetooth device disconnected"}},
        {"an accessory connects", mouse, true, {}, {"show Shown Desk Mouse / Bluetooth device connected"}},
        {"a phone connects", phone, true, {}, {}},
        {"connections unticked", hudHeadset(true), true, {ActionHUDTriggerEvent::bluetoothConnected}, {}},
        {"disconnections unticked", hudHeadset(false), false, {ActionHUDTriggerEvent::bluetoothDisconnected}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        disabled = c.disabled;
        // Unlike deviceChanged, this takes one record and the direction of the change, so there is
        // no earlier state to compare with.
        hud->connectionChanged(c.device, c.connected);
        settle();
        EXPECT_EQ(presenter->events, c.events);
        // Ends the row with nothing on screen and an empty log. Otherwise a HUD left up, or its
        // hide, would count towards the next row.
        hud->dismiss();
        settle();
        presenter->events.clear();
    }
}

// A listening mode changed on the headset itself, as the live record
// tells it: the mode's title over "Listening mode changes", the same
// content as the toggle action's (shown once).
TEST_F(ActionHUD, AListeningModeChangedOnTheConnectedHeadsetShowsTheNewMode) {
    using WexFoundation::ListeningMode;
    // Builds both sides of a change that differ in the mode alone. An empty mode stands for one
    // that is not known.
    const auto inMode = [](std::optional<ListeningMode> mode, bool connected = true) {
        auto headset = hudHeadset(connected);
        headset.currentListeningMode = mode;
        return headset;
    };
    change(inMode(ListeningMode::noiseCancellation), inMode(ListeningMode::transparency));
    ASSERT_TRUE(presenter->shown);
    // Compares the whole content, not just the title, because the next step relies on the toggle
    // action producing an equal one.
    EXPECT_EQ(*presenter->shown, ActionHUDContent::make(ActionHUDTriggerEvent::listeningMode,
                                                        {.text = listeningModeTitle(ListeningMode::transparency)}));
    // Plays the part of the toggle action reporting the same change. The content equals what is
    // already up, so the presenter is not called a second time.
    hud->show(ActionHUDTriggerEvent::listeningMode, {.text = listeningModeTitle(ListeningMode::transparency)});
    settle();
    EXPECT_EQ(presenter->events.size(), 1u) << "the toggle's own HUD for the same change shows once";

    // No change, a mode learnt for the first time or lost, a headset that is
    // not connected, or another kind of device: nothing.
    advance(2s);
    presenter->events.clear();
    change(inMode(ListeningMode::transparency), inMode(ListeningMode::transparency));
    change(inMode(std::nullopt), inMode(ListeningMode::transparency));
    change(inMode(ListeningMode::transparency), inMode(std::nullopt));
    change(inMode(ListeningMode::normal, false), inMode(ListeningMode::transparency, false));
    // The same kind of mode change on a connected device, with only the kind altered, so the kind
    // alone must stop it.
    auto accessory = inMode(ListeningMode::normal);
    accessory.kind = WexFoundation::DeviceKind::accessory;
    auto changedAccessory = accessory;
    changedAccessory.currentListeningMode = ListeningMode::transparency;
    change(accessory, changedAccessory);
    EXPECT_TRUE(presenter->events.empty());

    disabled = {ActionHUDTriggerEvent::listeningMode};
    change(inMode(ListeningMode::normal), inMode(ListeningMode::noiseCancellation));
    EXPECT_TRUE(presenter->events.empty()) << "a disabled event shows nothing";
}

// Makes a container whose id decides whether two reports are about the same item; artist and album
// are fixed. The app argument becomes the client bundle identifier, which the tests set against
// the active application.
NowPlayingContainer playing(std::string id, std::string title, bool isPlaying = true, std::string app = "org.example.Player") {
    auto info = WexNowPlaying::NowPlayingInfo::placeholder();
    info.id = std::move(id);
    info.title = std::move(title);
    info.artist = "The Band";
    info.album = "The Album";
    info.playback.state = isPlaying ? WexNowPlaying::kMRPlaybackStatePlaying : WexNowPlaying::kMRPlaybackStatePaused;
    WexNowPlaying::NowPlayingProcessInfo process;
    process.clientBundleIdentifier = std::move(app);
    process.name = "Player";
    return {.origin = {.id = 1, .isLocal = true, .name = "Local", .device = {}}, .process = process, .nowPlayingInfo = info};
}

// As in the other fixture, the controller reads its surroundings through callbacks into these
// fields, so the fields stay declared above it.
class NowPlayingHUD : public ClockedQueue {
protected:
    // Stores the container as the current item before passing it on, so the controller's callback
    // and the reported change agree.
    void report(std::optional<NowPlayingContainer> container) {
        current = container;
        hud->nowPlayingChanged(std::move(container));
        settle();
    }

    // The default values have track changes on and no Focus filter, so a test sets only what it
    // wants to differ.
    NowPlayingHUDPreferences preferences{};
    std::optional<std::string> activeApplication{};
    std::optional<NowPlayingContainer> current{};
    std::shared_ptr<RecordingNowPlayingHUD> presenter = std::make_shared<RecordingNowPlayingHUD>();
    std::shared_ptr<NowPlayingHUDController> hud = NowPlayingHUDController::make(
        queue, presenter,
        {
            .preferences = [this] { return preferences; },
            .activeApplication = [this] { return activeApplication; },
            .current = [this] { return current; },
        });
};

TEST_F(NowPlayingHUD, ANewTrackShowsOnceItPlaysFromTheSecondStateOn) {
    report(playing("1", "First"));
    EXPECT_TRUE(presenter->events.empty()) << "the first state is where it starts from";
    // Item 2 is new but paused, so its show is held back. The next report carries the same id in
    // the playing state, and that is when it must appear.
    report(playing("2", "Second", false));
    EXPECT_TRUE(presenter->events.empty()) << "a paused new item waits";
    report(playing("2", "Second"));
    ASSERT_TRUE(presenter->shown);
    EXPECT_EQ(presenter->shown->title, "Second");
    EXPECT_EQ(presenter->shown->subtitle, "The Band");
    EXPECT_EQ(presenter->shown->album, "The Album");
    EXPECT_EQ(presenter->shown->applicationName, "Player");
    EXPECT_EQ(presenter->shown->style, NowPlayingHUDStyle::compact);
    // Pausing and resuming alter the content, so each reaches the presenter. That makes three
    // entries for one item: the first show and two updates of the HUD already up.
    report(playing("2", "Second", false));
    report(playing("2", "Second"));
    EXPECT_EQ(presenter->events, (std::vector<std::string>{"show Second", "show Second", "show Second"}))
        << "the same item pausing and playing again updates it, never shows it anew";
    EXPECT_TRUE(presenter->shown->isPlaying);

    // Nothing playing, then a track: it shows.
    report(std::nullopt);
    // The state before this one is empty, not missing: the controller has been running, so the
    // track counts as a change and is not taken for a first state.
    report(playing("3", "Third"));
    EXPECT_EQ(presenter->shown->title, "Third");
}

TEST_F(NowPlayingHUD, TheSwitchesTheFocusFilterAndTheActiveApplicationHoldItBack) {
    struct Case {
        const char* name;
        NowPlayingHUDPreferences preferences;
        std::optional<std::string> active;
        bool shows;
    };
    // The first row is the baseline. The others change one setting or the active application,
    // except the last, which has the player active and the setting that allows it.
    const Case cases[] = {
        {"on", {}, std::nullopt, true},
        {"track changes off", {.trackChanges = false}, std::nullopt, false},
        {"focus filter", {.disabledByFocus = true}, std::nullopt, false},
        {"the player is active", {}, "org.example.Player", false},
        {"another application is active", {}, "org.example.Editor", true},
        {"shown for the active application", {.showForActiveApp = true}, "org.example.Player", true},
    };
    int track = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preferences = c.preferences;
        activeApplication = c.active;
        presenter->events.clear();
        // Two reports per row, because the controller's very first state shows nothing: in the
        // first row track 1 is that start and track 2 shows. The counter runs on across rows, so
        // each report brings an id not used before.
        report(playing(std::to_string(++track), "Track"));
        report(playing(std::to_string(++track), "Track"));
        EXPECT_EQ(!presenter->events.empty(), c.shows);
        // Keeps a HUD from lasting into the next row, where a new report could be taken for an
        // update of it. The hide this may log is cleared at the start of that row.
        hud->dismiss();
        settle();
    }
}

TEST_F(NowPlayingHUD, ItHidesAfterThePreferredHangTimeInThePreferredStyle) {
    preferences = {.style = NowPlayingHUDStyle::large, .hangTime = 5.0};
    report(playing("1", "First"));
    report(playing("2", "Second"));
    ASSERT_TRUE(presenter->shown);
    EXPECT_EQ(presenter->shown->style, NowPlayingHUDStyle::large);
    // One millisecond before the preferred 5.0 seconds are over; the next step lands exactly on
    // them.
    advance(4999ms);
    EXPECT_TRUE(presenter->shown);
    advance(1ms);
    EXPECT_FALSE(presenter->shown);

    // The preferred time is kept between 2 and 30 seconds, so 0.5 becomes 2 and 99 becomes 30. NaN
    // has no place in that range and gives 3 seconds.
    EXPECT_EQ(NowPlayingHUDController::hangTime({.hangTime = 0.5}), 2s);
    EXPECT_EQ(NowPlayingHUDController::hangTime({.hangTime = 99}), 30s);
    EXPECT_EQ(NowPlayingHUDController::hangTime({.hangTime = std::nan("")}), 3s);
}

TEST_F(NowPlayingHUD, ShowNowPlayingHUDShowsTheCurrentItemWhateverTheSwitchesSay) {
    // A refused show answers with the reason as text, and an accepted one with an empty optional.
    EXPECT_EQ(hud->show(), "Nothing is playing.");
    preferences = {.trackChanges = false, .disabledByFocus = true};
    activeApplication = "org.example.Player";
    // Set directly, without report(), so no track change takes part. The item is also paused,
    // which would hold back an automatic show.
    current = playing("1", "First", false);
    EXPECT_EQ(hud->show(), std::nullopt);
    settle();
    ASSERT_TRUE(presenter->shown);
    EXPECT_EQ(presenter->shown->title, "First");
    EXPECT_FALSE(presenter->shown->isPlaying);
    // The hang time is the default 3 seconds here. The first show would end at 3 s, but the
    // second, made at 2 s, moves the end to 5 s: still up at 4 s, gone at 5 s.
    advance(2s);
    EXPECT_EQ(hud->show(), std::nullopt) << "a second show starts the time again";
    settle();
    advance(2s);
    EXPECT_TRUE(presenter->shown);
    advance(1s);
    EXPECT_FALSE(presenter->shown);
}

} // namespace
} // namespace WexUI
