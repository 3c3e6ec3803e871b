// The shortcut and window commands over the fixture: which action each
// starts, and only after its answer; the microphone toggle's route check
// (error 9); the status window's and the menu's refusals (error 6).

#include "helper/tests/ScriptCommandFixture.hpp"

#include <gtest/gtest.h>

namespace WexloHelper {
namespace {

using namespace Testing;
using platform::xpc::XPCObject;
using WexFoundation::Battery;
using WexFoundation::DeviceKind;

TEST(ShortcutScriptingCommands, EachStartsItsActionAfterAnsweringTrue) {
    // The first name is the method called, the second the action it must start; they often differ,
    // as ShowHostSwapPicker and SwitchMouseOrTrackpadToThisMac do.
    const std::pair<const char*, const char*> cases[] = {
        {"ToggleAudioInputLock", "ToggleAudioInputLock"},
        {"ToggleDesktopWidgets", "ShowDesktopWidgets"},
        {"ShowHostSwapPicker", "SwitchMouseOrTrackpadToThisMac"},
        {"ShowDevices", "ShowDevicesList"},
        // Even with no device near.
        {"ShowStatusWindow", "ShowProxCard"},
    };
    for (const auto& [method, action] : cases) {
        SCOPED_TRACE(method);
        // A fresh fixture for each case keeps the log to the entries of that one call.
        ScriptCommandFixture fixture;
        const auto answer = fixture.run(method);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result, XPCObject::boolean(true));
        // The action starts after the answer, so run() may return before it is logged; reading the
        // log without this wait could find only "answer".
        fixture.actionRuns->waitFor(1);
        EXPECT_EQ(fixture.log->values(), (std::vector<std::string>{"answer", std::string("action:") + action}));
    }
}

TEST(ShortcutScriptingCommands, TheMicrophoneToggleNeedsARoutedHeadset) {
    const ScriptAudioRoute headsetRoute{.address = address(1)};
    // No live device has address(9), so this route matches nothing the fixture knows.
    const ScriptAudioRoute builtIn{.address = address(9)};
    struct Case {
        const char* name;
        std::optional<ScriptAudioRoute> input;
        std::optional<ScriptAudioRoute> output;
        bool toggles;
    };
    // A match on either side is enough, so the headset may be input or output. A route that
    // carries no address must count as no match, and so must a route that leads to the accessory.
    const Case cases[] = {
        {"the headset as output, the built-in microphone as input", builtIn, headsetRoute, true},
        {"the headset as input only", headsetRoute, std::nullopt, true},
        {"a connected headset that is no route", builtIn, builtIn, false},
        {"no routes", std::nullopt, std::nullopt, false},
        {"routes without addresses", ScriptAudioRoute{}, ScriptAudioRoute{}, false},
        {"a routed accessory", ScriptAudioRoute{.address = address(3)}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptCommandFixture fixture;
        auto headset = device("live-1", "Studio", address(1));
        // The headset is connected in every case, so a refusal can only come from the routes.
        headset.isConnectedToHost = true;
        fixture.makeLive(headset);
        // The keyboard is live at address(3), so the routed accessory is a device that can be
        // found and has to be refused for its kind.
        fixture.makeLive(device("kbd", "Keyboard", address(3), DeviceKind::accessory));
        fixture.facts->inputRoute = c.input;
        fixture.facts->outputRoute = c.output;
        const auto answer = fixture.run("ToggleMicrophoneInput");
        ASSERT_TRUE(answer);
        if (!c.toggles) {
            EXPECT_EQ(answer->error, scriptError(9, "There is no routed headset whose microphone input can be toggled."));
            // An absence proves something only once pending work has run; otherwise an action
            // started late would go unnoticed.
            fixture.drainMain();
            EXPECT_EQ(fixture.log->values(), std::vector<std::string>{"answer"});
            continue;
        }
        EXPECT_EQ(answer->result, XPCObject::boolean(true));
        fixture.actionRuns->waitFor(1);
        EXPECT_EQ(fixture.log->values(), (std::vector<std::string>{"answer", "action:ToggleMicInput"}));
    }
}

// A remembered headset that is live (heard from: batteries), a remembered
// one that is not, and a live phone.
struct WindowFixture : ScriptCommandFixture {
    // Studio is reg-1 in the registry and live-1 in the feed, joined by address(1). Travel has a
    // record only, and the phone is live only, so each command can be tried on a device missing
    // from one side.
    WindowFixture() {
        remember("reg-1", "Studio", address(1));
        auto studio = device("live-1", "Studio", address(1));
        // Set before makeLive(), which copies the device; batteries added later would not reach
        // the feed.
        studio.batteries = {Battery(Battery::Position::main, 0.8, false)};
        makeLive(studio);
        remember("reg-2", "Travel", address(2));
        makeLive(device("phone", "Phone", address(4), DeviceKind::mobile));
    }
};

TEST(WindowScriptingCommands, StatusWindowAndMenuRefuseWhatTheyCannotShow) {
    struct Case {
        const char* method;
        const char* device;
        // No error means the command must succeed, and then helperCall names the one call
        // expected; refused cases have a null helperCall.
        std::optional<ScriptError> error;
        const char* helperCall;
    };
    // Kitchen is unknown to both sides, while Travel is found but not live, and each gets its own
    // text. The phone is live and still refused a menu, because of its kind. All refusals share
    // number 6, so the texts carry the difference.
    const Case cases[] = {
        {"ShowStatusWindow", "Studio", std::nullopt, "performWidgetAction"},
        {"ShowStatusWindow", "Travel", scriptError(6, "A status window can only be shown for a device currently in Wexlo's live feed."), nullptr},
        {"ShowStatusWindow", "Kitchen", scriptError(6, "Couldn't find a device matching \"Kitchen\"."), nullptr},
        {"ShowDeviceMenu", "Studio", std::nullopt, "showHeadsetContextMenu"},
        {"ShowDeviceMenu", "Phone", scriptError(6, "A device menu is only available for headsets."), nullptr},
        // Known only from the registry: no entry at the live level.
        {"ShowDeviceMenu", "Travel", scriptError(6, "Couldn't create a menu target for the specified device."), nullptr},
        {"ShowDeviceMenu", "Kitchen", scriptError(6, "Couldn't find a device matching \"Kitchen\"."), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.device);
        WindowFixture fixture;
        const auto answer = fixture.run(c.method, {{"direct", XPCObject::string(c.device)}});
        ASSERT_TRUE(answer);
        // Compared in every case, so a success must also come without an error.
        EXPECT_EQ(answer->error, c.error);
        if (!c.helperCall) {
            fixture.drainMain();
            EXPECT_TRUE(fixture.fake->calls().values().empty());
            continue;
        }
        EXPECT_EQ(answer->result, XPCObject::boolean(true));
        // The whole list is compared, so a different helper call, or a second one already recorded
        // by then, fails the case too.
        EXPECT_EQ(fixture.fake->calls().waitFor(1), std::vector<std::string>{c.helperCall});
    }
    // The loop checks only the name of the call; this further run looks at what the menu was
    // given.
    WindowFixture fixture;
    fixture.run("ShowDeviceMenu", {{"direct", XPCObject::string("Studio")}});
    // The menu list is read only after the call has arrived, since it may come later than the
    // answer.
    fixture.fake->calls().waitFor(1);
    // The live device's entry, at the pointer.
    EXPECT_EQ(fixture.fake->contextMenus(),
              (std::vector<std::pair<std::string, std::optional<WexUI::ScreenPoint>>>{{"live-1", std::nullopt}}));
}

// A helper whose windows reach no screen refuses every command that would
// show one, rather than answering done for a window nobody sees.
TEST(WindowScriptingCommands, AHelperWithoutADisplayRefusesEveryWindow) {
    struct Case {
        const char* method;
        // No value leaves the argument out altogether, which is not the same as sending an empty
        // name.
        std::optional<const char*> device;
        const char* window;
    };
    // Studio's status window and menu open in the test above, so here the refusal comes from the
    // missing display and not from the device. The status window is tried with and without a
    // device, as both forms must be refused.
    const Case cases[] = {
        {"ShowDevices", std::nullopt, "devices list"},
        {"ShowStatusWindow", std::nullopt, "status window"},
        {"ShowStatusWindow", "Studio", "status window"},
        {"ShowDeviceMenu", "Studio", "device menu"},
        {"ConfigureBatteryAlerts", "Studio", "battery alerts window"},
        {"ShowHostSwapPicker", std::nullopt, "Host Swap picker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.device.value_or(""));
        WindowFixture fixture;
        // The fixture's services are copied and only the display flag is changed, so everything
        // else, including the fake and the log checked below, stays the same.
        auto services = *fixture.services;
        services.showsWindows = false;
        ScriptingCommandMethods methods{std::make_shared<const ScriptCommandServices>(std::move(services))};
        // Has to be replaced before run(), which would otherwise use methods built on services
        // that do show windows.
        fixture.methods = std::move(methods);
        platform::xpc::XPCObject::Dictionary arguments;
        if (c.device) arguments.emplace("direct", XPCObject::string(*c.device));
        const auto answer = fixture.run(c.method, std::move(arguments));
        ASSERT_TRUE(answer);
        // The window column completes the sentence, so ShowDeviceMenu must answer "The helper runs
        // without a display, so it shows no device menu."
        EXPECT_EQ(answer->error, scriptError(6, std::string("The helper runs without a display, so it shows no ") + c.window + "."));
        fixture.drainMain();
        // Commands reach a window in two ways, by calling the helper or by starting an action.
        // This covers the first and the log below the second, so both must stay quiet.
        EXPECT_TRUE(fixture.fake->calls().values().empty());
        EXPECT_EQ(fixture.log->values(), std::vector<std::string>{"answer"}) << "no action starts";
    }
}

} // namespace
} // namespace WexloHelper
