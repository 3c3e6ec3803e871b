// The device checks and the supported actions over devices of every kind
// and state, with the audio route present, elsewhere or absent.

#include "helper/tests/ScriptingFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace WexloHelper {
namespace {

using namespace Testing;
using WexFoundation::DeviceKind;
using WexFoundation::ListeningMode;
using A = ScriptingDeviceAction;

// Puts devices in different states before the checks, which answer with a refusal text or with
// nothing when the action may go ahead, and before supportedActions, which lists what a device can
// do. ChecksFixture builds the devices and sets the facts that lie outside them: the output route,
// data connections, the classic client's states, pins and favorites. The checks read those facts
// at each call, so a test changes one and asks again; a change lasts to the end of the test, which
// makes the order of the expectations matter. Action texts convert back only in their exact
// spelling, so "Connect" gives nothing.
TEST(ScriptingDeviceAction, TextsConvertBackOnlyExactly) {
    EXPECT_EQ(text(A::toggleSpatialAudioMode), "toggle spatial audio mode");
    EXPECT_EQ(scriptingDeviceAction("set low battery alert"), A::setLowBatteryAlert);
    EXPECT_EQ(scriptingDeviceAction("Connect"), std::nullopt);
    EXPECT_EQ(scriptingDeviceAction("pin"), A::pin);
}

struct ChecksFixture : ScriptingFixture {
    ChecksFixture() {
        remember("reg-on", "Headset On", address(1));
        // back() is the record just remembered, so this has to come before the next remember().
        // The model matches batteryAlertModels, which is what gives this headset its battery alert
        // actions.
        registry->descriptions.back().model = "AlertModel";
        // Pins and favorites are keyed by the remembered identifier, while data connections,
        // disconnectable devices and listening modes further down use the live one. The shared
        // address(1) ties the two together.
        facts->pinnableIDs = {"reg-on"};
        facts->favoriteIDs = {"reg-on"};
        facts->batteryAlertModels = {"AlertModel"};
        remember("reg-remembered", "Remembered", address(9));
        connected = device("live-on", "Headset On", address(1));
        connected.isConnectedToHost = true;
        makeLive(connected);
        facts->dataConnections = {"live-on"};
        facts->disconnectable = {"live-on"};
        facts->listeningModes["live-on"] = {ListeningMode::normal, ListeningMode::transparency};
        disconnected = device("live-off", "Headset Off", address(2));
        makeLive(disconnected);
        unpaired = device("acc", "Keyboard", address(3), DeviceKind::accessory);
        unpaired.isPaired = false;
        unpaired.isConnectedToHost = true; // the classic client's answer wins
        facts->classicStates[address(3)] = {.isConnected = false};
        makeLive(unpaired);
        phone = device("phone", "Phone", address(4), DeviceKind::mobile);
        makeLive(phone);
        // Never made live, unlike the devices above; its list of actions is therefore empty.
        mac = device("mac", "Mac", address(5), DeviceKind::mac);
        remembered = resolver.resolveDevice(std::string_view("Remembered"));
        // The route is at the connected headset's address, so that is the one device here to get
        // the Spatial Audio actions.
        facts->outputRoute = ScriptAudioRoute{address(1), true};
    }
    WexFoundation::Device connected, disconnected, unpaired, phone, mac, remembered;
};

TEST(ScriptDeviceActionChecks, RefuseWithTheFirstReason) {
    ChecksFixture fixture;
    const auto& checks = fixture.checks;
    // The kind of device is checked first: the phone is refused for what it is, whatever its
    // connection.
    EXPECT_EQ(checks.connectCheck(fixture.phone), "Only headsets and paired Bluetooth accessories can be connected.");
    EXPECT_EQ(checks.disconnectCheck(fixture.mac),
              "Only headsets and paired Bluetooth accessories can be disconnected.");
    EXPECT_EQ(checks.connectCheck(fixture.connected), "The device is already connected.");
    // The accessory's own flag says connected, but the classic client says it is not. The check
    // therefore gets past "already connected" and stops at the missing pairing.
    EXPECT_EQ(checks.connectCheck(fixture.unpaired), "The Bluetooth accessory is not paired with this computer.");
    EXPECT_EQ(checks.disconnectCheck(fixture.disconnected), "The device is not connected.");
    // The headset is still connected, so with this fact gone the refusal moves on to its
    // transport.
    fixture.facts->disconnectable.clear();
    EXPECT_EQ(checks.disconnectCheck(fixture.connected),
              "The device cannot be disconnected in its current transport state.");
    EXPECT_EQ(checks.listeningModeCheck(fixture.disconnected, std::nullopt, false),
              "The device does not support listening modes.");
    // The facts list normal and transparency for this headset. Adaptive is not among them, while
    // transparency passes two lines down.
    EXPECT_EQ(checks.listeningModeCheck(fixture.connected, ListeningMode::adaptive, true),
              "The requested listening mode is not supported by this device.");
    EXPECT_EQ(checks.listeningModeCheck(fixture.connected, ListeningMode::transparency, true), std::nullopt);
    // The device is still flagged as connected to the host and its modes are still listed; the
    // missing data connection alone brings the refusal.
    fixture.facts->dataConnections.clear();
    EXPECT_EQ(checks.listeningModeCheck(fixture.connected, std::nullopt, true),
              "The device must be connected before its listening mode can be changed.");
    EXPECT_EQ(checks.spatialAudioCheck(fixture.disconnected),
              "Spatial Audio can only be changed for the current output route.");
    // The route is first changed in place and only then removed, as this line needs one to be
    // there.
    fixture.facts->outputRoute->supportsSpatialAudio = false;
    EXPECT_EQ(checks.spatialAudioCheck(fixture.connected), "The current output route does not support Spatial Audio.");
    fixture.facts->outputRoute.reset();
    EXPECT_EQ(checks.spatialAudioCheck(fixture.connected), "There is no current audio output route.");
}

TEST(ScriptDeviceActionChecks, ListTheActionsEachDeviceSupports) {
    ChecksFixture fixture;
    // An accessory the classic client does not know: its own flag decides.
    auto unknownAccessory = device("acc2", "Mouse", address(6), DeviceKind::accessory);
    unknownAccessory.isConnectedToHost = true;
    // Without this entry the accessory could not be disconnected, and its list would be empty.
    fixture.facts->disconnectable.insert("acc2");
    struct Case {
        const char* name;
        WexFoundation::Device device;
        std::vector<A> actions;
    };
    // Lists are compared in order as well as content. The unpaired accessory gets neither connect,
    // for want of pairing, nor disconnect, as the classic client reports it unconnected. The
    // remembered headset can be connected and has a menu, but no status window, since it is not
    // live.
    const Case cases[] = {
        {"mobile", fixture.phone, {A::showStatusWindow}},
        {"Mac, not live", fixture.mac, {}},
        {"connected headset on the route",
         fixture.connected,
         {A::disconnect, A::setListeningMode, A::toggleListeningMode, A::setSpatialAudioMode,
          A::toggleSpatialAudioMode, A::showStatusWindow, A::showDeviceMenu, A::configureBatteryAlerts,
          A::setLowBatteryAlert, A::setChargedBatteryAlert, A::deleteBatteryAlerts, A::pin, A::favorite}},
        {"disconnected headset off the route", fixture.disconnected, {A::connect, A::showStatusWindow, A::showDeviceMenu}},
        {"unpaired accessory", fixture.unpaired, {A::showStatusWindow}},
        {"accessory the classic client does not know", unknownAccessory, {A::disconnect}},
        {"remembered only", fixture.remembered, {A::connect, A::showDeviceMenu}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fixture.checks.supportedActions(c.device), c.actions);
    }
    // Done after the full comparison, because the connected headset's expected list needs the
    // route. Without one, no device may offer to set the Spatial Audio mode.
    fixture.facts->outputRoute.reset();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", no route");
        const auto actions = fixture.checks.supportedActions(c.device);
        EXPECT_EQ(std::count(actions.begin(), actions.end(), A::setSpatialAudioMode), 0);
    }
}

} // namespace
} // namespace WexloHelper
