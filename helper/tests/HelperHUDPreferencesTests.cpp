// What the helper's HUDs read of the preferences, over real preference files
// in a temporary home: which action-HUD events
// show (the enabled events, the ones the user cannot configure, the Focus
// filter's two HUD switches) and the Now Playing HUD's style, hang time and
// active-application switch.

#include "helper/HUD/HelperHUD.hpp"

#include "WexUI/Coordinator/WexServicesCoordinator.hpp"
#include "WexUI/FocusFilter/FocusFilterState.hpp"
#include "WexCore/tests/SyncedPreferencesFixture.hpp"

#include <gtest/gtest.h>

namespace WexloHelper {
namespace {

using WexCore::ActionHUDTriggerEvent;
using WexUI::FocusFilterState;

// Checks how stored preferences and the Focus filter together decide what the HUD readers return.
// The fixture opens two stores: `prefs`, which the tests write to and pass on, and `focusSuite`,
// which holds the filter state. The readers are given only `prefs`, so the filter reaches them by
// its own route and stays in force until it is set again. Each test therefore sets the filter
// itself, and the fixture puts it back to empty at the end.
class HelperHUDPreferences : public PreferencesTesting::SyncedPreferencesTest {
protected:
    HelperHUDPreferences() {
        advance(5); // the first iCloud synchronisation settles
        prefs = makePreferences();
    }
    // The destructor body runs before the members go, so `focusSuite` is still open for this
    // write. Without the reset, a filter set by one test could hold back events in the next.
    ~HelperHUDPreferences() override { FocusFilterState::setCurrent({}, *focusSuite); }

    std::shared_ptr<platform::defaults::Defaults> focusSuite = platform::defaults::Defaults::open("focus", root() / "Focus");
};

TEST_F(HelperHUDPreferences, AnEventShowsWhenEnabledAndNoFocusFilterHoldsItBack) {
    using E = ActionHUDTriggerEvent;
    // This has to run before the enabled events are written below, since it checks the defaults.
    for (const auto event : WexCore::ActionHUDTriggerEvents::allCases()) {
        EXPECT_TRUE(WexUI::isActionHUDEventEnabled(event, prefs.get())) << "all enabled by default";
    }
    prefs->setEnabledActionHUDTriggerEvents({E::volume, E::headsetCaseOpened, E::nowPlaying});
    struct Case {
        E event;
        bool shows;
        bool showsUnderFocus;
    };
    const Case cases[] = {
        {E::volume, true, true},
        {E::brightness, false, false},
        {E::bluetoothConnected, false, false},
        {E::headsetCaseOpened, true, false},
        {E::nowPlaying, true, false},
        // The user cannot switch these off.
        {E::shortcutInvocation, true, true},
        {E::lowBatteryAlert, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WexCore::ActionHUDTriggerEvents::description(c.event));
        // The previous row left both switches on. Without this reset, `headsetCaseOpened` would
        // already be held back when its unfiltered answer is checked.
        FocusFilterState::setCurrent({}, *focusSuite);
        EXPECT_EQ(WexUI::isActionHUDEventEnabled(c.event, prefs.get()), c.shows);
        FocusFilterState::setCurrent({.disableZorPodsStatusActionHUD = true, .disableNowPlayingActionHUD = true}, *focusSuite);
        EXPECT_EQ(WexUI::isActionHUDEventEnabled(c.event, prefs.get()), c.showsUnderFocus);
    }
}

TEST_F(HelperHUDPreferences, TheNowPlayingHUDTakesItsStyleHangTimeAndSwitches) {
    auto values = nowPlayingHUDPreferences(prefs.get());
    EXPECT_TRUE(values.trackChanges);
    EXPECT_FALSE(values.disabledByFocus);
    EXPECT_FALSE(values.showForActiveApp);
    EXPECT_EQ(values.style, WexCore::NowPlayingHUDStyle::compact);
    EXPECT_EQ(values.hangTime, 3.0);

    prefs->nowPlayingHUDStyle().setWrappedValue(WexCore::NowPlayingHUDStyle::large);
    // The fraction matters: a hang time cut to a whole number would come back as 12.
    prefs->nowPlayingHUDHangTime().setWrappedValue(12.5);
    prefs->nowPlayingHUDShowForActiveApp().setWrappedValue(true);
    prefs->setEnabledActionHUDTriggerEvents({ActionHUDTriggerEvent::volume});
    FocusFilterState::setCurrent({.disableNowPlayingActionHUD = true}, *focusSuite);
    // `values` is a copy taken before the writes, so it has to be read again.
    values = nowPlayingHUDPreferences(prefs.get());
    EXPECT_FALSE(values.trackChanges);
    EXPECT_TRUE(values.disabledByFocus);
    EXPECT_TRUE(values.showForActiveApp);
    EXPECT_EQ(values.style, WexCore::NowPlayingHUDStyle::large);
    EXPECT_EQ(values.hangTime, 12.5);
}

} // namespace
} // namespace WexloHelper
