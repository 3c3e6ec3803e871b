// The Action HUD pane's Qt-free model: its switches from the stored values,
// the writes of the switches that changed, and the keys' line.
#include "Wexlo/Settings/Proximity/ProximityPaneModel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using Wexlo::ProximityPaneModel;
using HUDEvent = ProximityPaneModel::Event;
namespace Events = WexCore::ActionHUDTriggerEvents;

// Position of an event in allCases(), which is also its position in the switches' events. An event
// outside the list gives the list's size, one past the last valid index, so use it for listed
// events.
std::size_t indexOf(HUDEvent event) {
    const auto& events = Events::allCases();
    return static_cast<std::size_t>(std::find(events.begin(), events.end(), event) - events.begin());
}

// The second argument is the set of events switched off. The result has one entry per listed event
// in the list's order, so an entry is matched to its event by index alone. lowBatteryAlert is in
// the set but not in the list, and must leave the count as it is.
TEST(ProximityPaneModel, AnEventIsOnWhileNotSwitchedOffInTheListsOrder) {
    const auto switches = ProximityPaneModel::switchesOf(true, {HUDEvent::brightness, HUDEvent::hostSwap, HUDEvent::lowBatteryAlert});
    EXPECT_TRUE(switches.hideSystemVolumeHUD);
    ASSERT_EQ(switches.events.size(), Events::allCases().size()) << "a switched-off event outside the list adds no switch";
    for (std::size_t index = 0; index < switches.events.size(); ++index) {
        const auto event = Events::allCases()[index];
        EXPECT_EQ(switches.events[index], event != HUDEvent::brightness && event != HUDEvent::hostSwap) << Events::description(event);
    }
    EXPECT_EQ(ProximityPaneModel::rowName(HUDEvent::volume), "actionHUDEvent_" + Events::description(HUDEvent::volume));
}

TEST(ProximityPaneModel, EachChangedSwitchWritesOnceTheDisplayFirst) {
    std::vector<std::string> writes;
    // The callbacks write to a shared log instead of storing anything, so both the number of
    // writes and their order across the two kinds can be compared.
    const ProximityPaneModel model(
        {.setHideSystemVolumeHUD = [&](bool hide) { writes.push_back(hide ? "hide" : "show"); },
         .setEventEnabled = [&](HUDEvent event, bool on) { writes.push_back(Events::description(event) + (on ? " on" : " off")); }});
    const auto before = ProximityPaneModel::switchesOf(false, {HUDEvent::nowPlaying});
    // Equal states before and after must write nothing, although nowPlaying is off in both: what
    // counts is the difference, not the value.
    model.switchesDidChange(before, before);
    EXPECT_TRUE(writes.empty());

    // Changes three switches in one step, with nowPlaying going on and volume going off. They are
    // assigned in no special order, as the model compares the finished states.
    auto after = before;
    after.hideSystemVolumeHUD = true;
    after.events[indexOf(HUDEvent::nowPlaying)] = true;
    after.events[indexOf(HUDEvent::volume)] = false;
    model.switchesDidChange(before, after);
    std::vector<std::string> expected{"hide"};
    // The expected log is put together by walking the same list as the model, so the test holds
    // whichever of the two events comes first there. The other events are unchanged and must not
    // appear.
    for (const auto event : Events::allCases()) {
        if (event == HUDEvent::volume) expected.push_back(Events::description(event) + " off");
        if (event == HUDEvent::nowPlaying) expected.push_back(Events::description(event) + " on");
    }
    EXPECT_EQ(writes, expected);
}

// Three conditions have to meet: the system display hidden, volume off and brightness off. With
// volume off alone, brightness is still on and the answer is false. Switching nowPlaying off as
// well makes no difference.
TEST(ProximityPaneModel, TheKeysStayWithTheDesktopWhileHiddenAndNeitherVolumeNorBrightnessIsOn) {
    struct Case {
        bool hide;
        std::set<HUDEvent> disabled;
        bool note;
    };
    const Case cases[] = {
        {false, {HUDEvent::volume, HUDEvent::brightness}, false},
        {true, {HUDEvent::volume, HUDEvent::brightness}, true},
        {true, {HUDEvent::volume}, false},
        {true, {HUDEvent::brightness}, false},
        {true, {}, false},
        {true, {HUDEvent::volume, HUDEvent::brightness, HUDEvent::nowPlaying}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProximityPaneModel::keysStayWithTheDesktop(ProximityPaneModel::switchesOf(c.hide, c.disabled)), c.note)
            << "hide " << c.hide << ", " << c.disabled.size() << " off";
    }
}

} // namespace
