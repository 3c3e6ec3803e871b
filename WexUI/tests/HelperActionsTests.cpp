// The helper's registered actions, run by identifier through the automation
// service as scripting runs them: each over its service (the device actions
// over a scripted classic client, in-memory display services, the synced
// preferences in a temporary home, the runtime's hooks), and each failure's
// domain, code and reason reaching the caller.

#include "WexUI/Coordinator/AutomationService.hpp"
#include "WexUI/Coordinator/HelperActions.hpp"
#include "WexUI/Coordinator/HelperDeviceActions.hpp"

#include "WexCore/Display/DisplayFeaturesController.hpp"
#include "WexCore/Display/WCCoreBrightnessClient.hpp"
#include "WexCore/Preferences/ActionIdentifiers.hpp"
#include "WexCore/tests/SyncedPreferencesFixture.hpp"
#include "platform/display/TestSupport/MemoryDisplayServices.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

namespace WexUI {
namespace {

using Address = HelperDeviceActions::Address;
using Target = HelperDeviceActions::Target;
using WexFoundation::Device;
using WexFoundation::DeviceKind;
using WexFoundation::ListeningMode;
using Outcome = WexBase::Outcome<void>;
using ActionCode = HelperActionsDomain::Code;
namespace Identifier = WexCore::ActionIdentifier;

const WexBase::Data kNear{1, 2, 3, 4, 5, 6};
const WexBase::Data kFavorite{6, 5, 4, 3, 2, 1};
// The three addresses differ so that a logged call shows how its headset was chosen: this one
// comes from the live list, the other two from resolving a target.
const WexBase::Data kConnected{10, 11, 12, 13, 14, 15};

Device headset(std::string id, WexBase::Data address, bool connected) {
    return Device{.kind = DeviceKind::headset, .id = std::move(id), .marketingName = "ZorPods", .address = std::move(address),
                  .isConnectedToHost = connected};
}

// What the services behind the actions do, as one case sets it; every call
// they get is recorded in `calls`.
struct World {
    // The classic client under the device actions.
    bool connects = true;
    // Like connects, this is the answer handed to the completion. The attempt is logged either
    // way.
    bool disconnects = true;
    // When set, resolving a target fails with this text, before a connection is tried.
    std::optional<std::string> resolveFailure;
    // A complete error with its own domain and code, where nextModeFailure is only a text that
    // gets thrown. The two let the tests see which errors pass through unchanged and which are
    // wrapped.
    std::optional<WexBase::DomainError> modeFailure;
    std::optional<std::string> nextModeFailure;
    // The unconnected headset comes first on purpose. An action that simply took the first entry
    // would log the wrong address.
    std::vector<Device> live{headset("far", kNear, false), headset("worn", kConnected, true)};
    bool settingsStart = true;
    // False means there is no card service at all, which is not the same as a card that finds no
    // device near. The two cases have different error codes.
    bool hasProxCard = true;
    bool deviceNear = true;
    // A default Outcome means success, so a case only assigns this when it wants a failure.
    Outcome widgets;
    Outcome nowPlaying;
    // What the audio router's switches throw; none: they switch.
    std::optional<std::string> audioFailure;
    // Looked at before audioFailure by the microphone switch, and thrown as a full error so that
    // its domain and code can be followed to the caller.
    std::optional<WexBase::DomainError> audioCause;
    std::shared_ptr<platform::display::MemoryDisplayServices> display =
        std::make_shared<platform::display::MemoryDisplayServices>();
    // Keeps the calls in order, so an expected list also fixes the sequence in which an action
    // uses its services.
    WexTesting::Inbox<std::string> calls;

    // Called on the main queue, where the display features controller activates.
    HelperActionCollaborators collaborators(std::shared_ptr<WexFoundation::SettingsKeyBacked<bool>> inputLock) {
        // The callbacks built below capture this World, so it has to outlive the actions
        // registered with them. The display controller and the display collaborator share the same
        // in-memory services.
        auto displayFeatures = WexCore::DisplayFeaturesController::make(WexCore::WCCoreBrightnessClient::make({.services = display}));
        displayFeatures->activate();
        auto deviceActions = HelperDeviceActions::make({
            .connect = [this](const Address& address, auto done) {
                calls.push("connect " + address.stringRepresentation());
                done(connects);
            },
            .disconnect = [this](const Address& address, auto done) {
                calls.push("disconnect " + address.stringRepresentation());
                done(disconnects);
            },
            .setListeningMode = [this](const Address& address, ListeningMode mode, auto done) {
                calls.push("mode " + address.stringRepresentation() + " " + std::to_string(WexFoundation::rawValue(mode)));
                // Leaves after reporting the failure, so the completion is called exactly once on
                // either path.
                if (modeFailure) return done(*modeFailure);
                done({});
            },
            .resolve = [this](const Target& target) -> WexBase::Outcome<Address> {
                if (resolveFailure) return DeviceActionsDomain::error(DeviceActionsDomain::Code::noDevice, *resolveFailure);
                // Only a favourite target gives the favourite's address; any other target gives
                // the near one.
                return Address(std::holds_alternative<Target::Favorite>(target.value()) ? kFavorite : kNear);
            },
        });
        // The collaborators are optional functions. Without a card the first is null, and this is
        // decided now: changing hasProxCard after this call has no effect.
        return {
            .showProxCard = hasProxCard ? std::function<bool()>([this] {
                                              calls.push("card");
                                              return deviceNear;
                                          })
                                        : nullptr,
            .deviceActions = deviceActions,
            .liveDevices = [this] { return live; },
            .nextListeningMode = [this](const Address& address) {
                calls.push("next " + address.stringRepresentation());
                // Thrown as a plain text error, with no domain or code for the action to pass on.
                if (nextModeFailure) throw WexBase::Error(*nextModeFailure);
                return ListeningMode::transparency;
            },
            .display = display,
            .displayFeatures = std::move(displayFeatures),
            .toggleMicInput = [this](const Address& address) {
                calls.push("mic " + address.stringRepresentation());
                // The order matters: a case that sets the full cause must see it thrown, not the
                // plain text below.
                if (audioCause) throw *audioCause;
                if (audioFailure) throw WexBase::Error(*audioFailure);
            },
            .toggleSpatialAudioMode = [this] {
                calls.push("spatial");
                if (audioFailure) throw WexBase::Error(*audioFailure);
            },
            .audioInputLock = std::move(inputLock),
            .openSettingsLink = [this](std::string_view link, std::function<void(bool)> started) {
                calls.push("settings " + std::string(link));
                // Answers at once, before the call returns, with whether the settings application
                // started.
                started(settingsStart);
            },
            .showDesktopWidgets = [this] {
                calls.push("widgets");
                return widgets;
            },
            .showActionHUD = [this](WexCore::ActionHUDTriggerEvent event, const ActionHUDValue& value) {
                // The text is added only when there is one, so the input lock logs "hud
                // audioInputLock" with nothing after it.
                calls.push("hud " + WexCore::ActionHUDTriggerEvents::description(event) +
                           (value.text.empty() ? "" : " " + value.text));
            },
            .showNowPlayingHUD = [this] {
                calls.push("now playing hud");
                return nowPlaying;
            },
            .showHostSwapPicker = [this] {
                calls.push("host swap picker");
                return Outcome();
            },
        };
    }
};

// Adds to the synced preferences fixture one preferences object that all runs in a test share, so
// a test can toggle a setting and then toggle it back.
class HelperActionsTest : public PreferencesTesting::SyncedPreferencesTest {
protected:
    HelperActionsTest() {
        advance(5); // the first iCloud synchronisation settles
        prefs = makePreferences();
    }

    std::shared_ptr<WexFoundation::SettingsKeyBacked<bool>> inputLock() {
        // Shares ownership of the whole preferences object while pointing at one setting inside
        // it, so the setting stays valid for as long as an action holds this pointer.
        return {prefs, &prefs->audioDeviceInputLockEnabled()};
    }

    // Registers the actions over the world, runs the one named as scripting
    // does and answers how it ended.
    Outcome run(World& world, std::string_view identifier) {
        // A new registry and service for each run, so nothing registered for an earlier World,
        // whose callbacks would point at it, can be reached.
        auto registry = std::make_shared<WexCore::ActionRegistry>();
        AutomationService automation(registry, platform::dispatch::DispatchQueue("HelperActionsTest"));
        WexTesting::Inbox<Outcome> finished;
        // Registration builds the collaborators, and the display controller has to be activated on
        // the main queue. The call is synchronous, so the action has been started when it returns.
        platform::dispatch::mainQueue().sync([&] {
            registerHelperActions(*registry, world.collaborators(inputLock()));
            // A non-null result means the identifier was found and a run began. How it ended comes
            // later, through the callback.
            EXPECT_NE(automation.run(std::string(identifier), [&](Outcome failure) { finished.push(std::move(failure)); }),
                      nullptr);
        });
        // Waits outside the main queue's block, so the queue is not held while an action still has
        // work to do there.
        const auto outcomes = finished.waitFor(1);
        EXPECT_EQ(outcomes.size(), 1u);
        // Without an answer this gives an error from a domain of its own, so the caller's
        // comparison fails plainly and front() is not called on an empty list.
        return outcomes.empty() ? Outcome(WexBase::DomainError("test", 0, "no answer")) : outcomes.front();
    }
};

TEST_F(HelperActionsTest, EveryIdentifierHasAnActionWithItsShortcutsTitle) {
    World world;
    auto registry = std::make_shared<WexCore::ActionRegistry>();
    // The registry is also read inside this block, on the same queue that filled it.
    platform::dispatch::mainQueue().sync([&] {
        registerHelperActions(*registry, world.collaborators(inputLock()));
        for (const auto identifier : Identifier::all) {
            SCOPED_TRACE(identifier);
            const auto action = registry->action(std::string(identifier));
            // Fatal, because the checks that follow use the action.
            ASSERT_NE(action, nullptr);
            EXPECT_EQ(action->identifier(), identifier);
            // A title equal to the identifier would mean that the action had been given no
            // readable name.
            EXPECT_NE(action->title(), identifier);
            EXPECT_FALSE(action->title().empty());
            EXPECT_TRUE(action->shouldFlashMenuBarIcon());
        }
        // An identifier that was not registered gives null, not some default action.
        EXPECT_EQ(registry->action("DoTheDishes"), nullptr);
    });
}

TEST_F(HelperActionsTest, EachActionReachesItsService) {
    using platform::display::NightLightStatus;
    // The expected texts are made with the same call the log uses, so the table does not depend on
    // how an address is written.
    const std::string near = Address(kNear).stringRepresentation();
    const std::string favorite = Address(kFavorite).stringRepresentation();
    const std::string worn = Address(kConnected).stringRepresentation();
    struct Case {
        std::string_view identifier;
        std::vector<std::string> calls;
    };
    // Toggling the listening mode takes three steps in this order: ask for the next mode, set it
    // (the 2 is transparency's raw value), then show it. Night Shift and dark mode log nothing, as
    // they act on the display services, which are checked separately below.
    const Case cases[] = {
        {Identifier::showProxCard, {"card"}},
        {Identifier::connectToNearestDevice, {"connect " + near}},
        {Identifier::connectToFavoriteDevice, {"connect " + favorite}},
        {Identifier::disconnectFromDevice, {"disconnect " + worn}},
        {Identifier::toggleListeningMode, {"next " + worn, "mode " + worn + " 2", "hud listeningMode Transparency"}},
        {Identifier::showDevicesList, {"settings wexlo://selectTab?id=devices"}},
        {Identifier::hostSwapPicker, {"host swap picker"}},
        {Identifier::showDesktopWidgets, {"widgets"}},
        {Identifier::toggleNightShift, {}},
        {Identifier::toggleDarkMode, {}},
        // Turned on, it shows on the action HUD.
        {Identifier::toggleAudioInputLock, {"hud audioInputLock"}},
        {Identifier::showNowPlayingHUD, {"now playing hud"}},
        {Identifier::toggleMicInput, {"mic " + worn}},
        {Identifier::toggleSpatialAudioMode, {"spatial"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.identifier);
        World world;
        // The night light is enabled but not active, so toggling has to write true. The theme
        // starts at 0, so toggling it has to give 1.
        world.display->setNightLight(true, NightLightStatus{.userEnabled = true, .active = false});
        world.display->setThemeSupport(0);
        // Read anew in each row, because the preferences outlast the row while the World does not.
        const bool lockBefore = prefs->audioDeviceInputLockEnabled().wrappedValue();
        EXPECT_EQ(run(world, test.identifier), Outcome());
        EXPECT_EQ(world.calls.values(), test.calls);
        // The display and the preference change only by their own actions.
        const bool nightLight = test.identifier == Identifier::toggleNightShift;
        EXPECT_EQ(world.display->nightLightWrites(), nightLight ? std::vector<bool>{true} : std::vector<bool>{});
        EXPECT_EQ(world.display->theme(), test.identifier == Identifier::toggleDarkMode ? 1 : 0);
        // Compared with the value before the run, so the check holds in the rows before the lock
        // is toggled as well as in those after it.
        EXPECT_EQ(prefs->audioDeviceInputLockEnabled().wrappedValue(),
                  test.identifier == Identifier::toggleAudioInputLock ? !lockBefore : lockBefore);
    }
    // Toggled twice, the lock and the theme are back where they were.
    World world;
    // Starts from the state that the dark mode row ended in, so the same action now has to go from
    // 1 back to 0.
    world.display->setThemeSupport(1);
    EXPECT_EQ(run(world, Identifier::toggleDarkMode), Outcome());
    EXPECT_EQ(world.display->theme(), 0);
    // The lock began off and the table's run turned it on, so this second toggle turns it off.
    // Turning it on logged a HUD call; turning it off must log none.
    EXPECT_EQ(run(world, Identifier::toggleAudioInputLock), Outcome());
    EXPECT_FALSE(prefs->audioDeviceInputLockEnabled().wrappedValue());
    EXPECT_EQ(world.calls.values(), std::vector<std::string>{}) << "turned off, it shows nothing";
}

TEST_F(HelperActionsTest, AFailingActionReportsItsCauseAndReasonToTheCaller) {
    using platform::display::NightLightStatus;
    struct Case {
        const char* name;
        std::string_view identifier;
        std::function<void(World&)> set;
        WexBase::DomainError error;
    };
    // Shortens the rows whose error belongs to the helper's own domain. Rows that expect another
    // domain write the error out in full.
    const auto action = [](ActionCode code, std::string reason) { return HelperActionsDomain::error(code, std::move(reason)); };
    const WexBase::DomainError audioCause("test.Audio", 3, "The route is held by another program.");
    // A failure that already has a foreign domain, such as test.Classic or test.Audio, must arrive
    // unchanged. Plain text errors arrive as failed with their text kept. A target that can't be
    // resolved also arrives as failed, although the resolver reported noDevice in the device
    // actions' domain.
    const Case cases[] = {
        {"no card", Identifier::showProxCard, [](World& w) { w.hasProxCard = false; },
         action(ActionCode::notRunning, "The helper has no proximity card to show.")},
        {"no device near", Identifier::showProxCard, [](World& w) { w.deviceNear = false; },
         action(ActionCode::noDevice, "No device is near enough to show its card.")},
        {"no nearest headset", Identifier::connectToNearestDevice,
         [](World& w) { w.resolveFailure = "Wexlo couldn't resolve a nearest headset."; },
         action(ActionCode::failed, "Wexlo couldn't resolve a nearest headset.")},
        {"favourite does not connect", Identifier::connectToFavoriteDevice, [](World& w) { w.connects = false; },
         action(ActionCode::failed, "The headset " + Address(kFavorite).stringRepresentation() + " did not connect")},
        {"nothing connected", Identifier::disconnectFromDevice, [](World& w) { w.live = {headset("far", kNear, false)}; },
         action(ActionCode::noDevice, "There is no connected headset to disconnect.")},
        {"disconnect refused", Identifier::disconnectFromDevice, [](World& w) { w.disconnects = false; },
         action(ActionCode::failed, "ZorPods did not disconnect.")},
        {"no headset for a mode", Identifier::toggleListeningMode, [](World& w) { w.live.clear(); },
         action(ActionCode::noDevice, "Couldn't find a connected headset for listening mode change.")},
        {"classic device unknown", Identifier::toggleListeningMode,
         [](World& w) { w.nextModeFailure = "The Bluetooth headset is unavailable."; },
         action(ActionCode::failed, "The Bluetooth headset is unavailable.")},
        {"mode not set", Identifier::toggleListeningMode, 
         [](World& w) { w.modeFailure = WexBase::DomainError("test.Classic", 2, "The classic service failed."); },
         WexBase::DomainError("test.Classic", 2, "The classic service failed.")},
        {"no night light", Identifier::toggleNightShift, [](World& w) { w.display->setNightLight(false, std::nullopt); },
         action(ActionCode::unsupported, "This desktop has no night light that Wexlo can switch.")},
        // Unreadable, it is no night light to the controller.
        {"night light unreadable", Identifier::toggleNightShift, [](World& w) { w.display->setNightLight(true, std::nullopt); },
         action(ActionCode::unsupported, "This desktop has no night light that Wexlo can switch.")},
        {"night light turned off", Identifier::toggleNightShift,
         [](World& w) { w.display->setNightLight(true, NightLightStatus{.userEnabled = false}); },
         action(ActionCode::turnedOff, "The night light is turned off in the desktop's display settings.")},
        {"no theme", Identifier::toggleDarkMode, [](World& w) { w.display->setThemeSupport(std::nullopt); },
         action(ActionCode::unsupported, "This desktop does not let Wexlo switch between light and dark appearance.")},
        {"settings missing", Identifier::showDevicesList, [](World& w) { w.settingsStart = false; },
         action(ActionCode::failed, "The Wexlo settings application could not be started.")},
        {"widget host down", Identifier::showDesktopWidgets, 
         [](World& w) { w.widgets = HelperActionsDomain::error(ActionCode::notRunning, "The widget host is down."); },
         action(ActionCode::notRunning, "The widget host is down.")},
        {"no headset for the microphone", Identifier::toggleMicInput, [](World& w) { w.live = {headset("far", kNear, false)}; },
         action(ActionCode::noDevice, "Couldn't find a connected headset to switch the microphone input of.")},
        {"microphone not routed", Identifier::toggleMicInput, [](World& w) { w.audioFailure = "Couldn't find device route."; },
         action(ActionCode::failed, "Couldn't find device route.")},
        {"spatial audio unavailable", Identifier::toggleSpatialAudioMode,
         [](World& w) { w.audioFailure = "Output device unavailable"; }, action(ActionCode::failed, "Output device unavailable")},
        {"nothing playing", Identifier::showNowPlayingHUD, 
         [](World& w) { w.nowPlaying = HelperActionsDomain::error(ActionCode::nothingToShow, "Nothing is playing."); },
         action(ActionCode::nothingToShow, "Nothing is playing.")},
        {"true tone", Identifier::toggleTrueTone, [](World&) {},
         action(ActionCode::unsupported, "True Tone has no counterpart on Linux: no display here adapts its colours to the room's light.")},
        {"the audio router's own cause", Identifier::toggleMicInput, [&](World& w) { w.audioCause = audioCause; }, audioCause},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        World world;
        // Starts from a display on which both switches would work, so a refusal can only come from
        // what the case sets next.
        world.display->setNightLight(true, NightLightStatus{.userEnabled = true});
        world.display->setThemeSupport(0);
        // Has to come before run(), which builds the collaborators: whether there is a card is
        // settled at that moment.
        test.set(world);
        // Compares with the complete expected error, so a right text under a wrong code or domain
        // does not pass.
        EXPECT_EQ(run(world, test.identifier), Outcome(test.error));
        // A refused switch writes nothing.
        EXPECT_TRUE(world.display->nightLightWrites().empty());
        // The theme is only read when the display still has theme functions, since one case takes
        // them away. In the other cases it must still be 0.
        EXPECT_EQ(world.display->hasThemeFunctions() ? world.display->theme() : 0, 0);
    }
}

TEST_F(HelperActionsTest, ActionsWithoutTheirServicesFailInsteadOfCrashing) {
    auto registry = std::make_shared<WexCore::ActionRegistry>();
    AutomationService automation(registry, platform::dispatch::DispatchQueue("HelperActionsTest"));
    WexTesting::Inbox<Outcome> finished;
    platform::dispatch::mainQueue().sync([&] {
        // Empty collaborators leave each service null, so an action that called one without
        // looking would crash here.
        registerHelperActions(*registry, {});
        // All the actions are started in one block and report to the same inbox, in whatever order
        // they finish.
        for (const auto identifier : Identifier::all) {
            (void)automation.run(std::string(identifier), [&](Outcome failure) { finished.push(std::move(failure)); });
        }
    });
    // One outcome is due for each identifier. The count is checked before the outcomes, so an
    // action that never answered is noticed and not just skipped by the loop.
    const auto outcomes = finished.waitFor(Identifier::all.size());
    ASSERT_EQ(outcomes.size(), Identifier::all.size());
    for (const auto& outcome : outcomes) {
        // Success has a null error, so this must hold before the error is looked into. It also
        // means that no action may claim to have worked without its service.
        ASSERT_NE(outcome.error(), nullptr);
        // The refusal has to come from the helper itself, in its own domain and with a text that
        // can be shown to the caller.
        EXPECT_EQ(outcome.error()->domain(), HelperActionsDomain::name());
        EXPECT_FALSE(outcome.error()->errorDescription().empty());
    }
}

} // namespace
} // namespace WexUI
