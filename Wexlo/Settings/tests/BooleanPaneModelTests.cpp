// The Qt-free model of the tabs of Boolean preferences (Audio, Now Playing):
// each changed switch writes its own key once, in order; nothing else writes.
#include "Wexlo/Settings/BooleanPaneModel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Wexlo::BooleanPaneModel;
using Key = WexFoundation::SettingsKey;

TEST(BooleanPaneModel, EachChangedSwitchWritesItsOwnKeyOnceInOrder) {
    struct Case {
        std::vector<bool> before;
        std::vector<bool> after;
        std::vector<std::string> writes;
    };
    const Key mini = Key::isMiniPlatterEnabled;
    const Key artwork = Key::nowPlayingArtworkEffectsEnabled;
    const Key lockScreen = Key::nowPlayingLockScreenCenterWidgetEnabled;
    const Case cases[] = {
        {{true, false, true}, {true, false, true}, {}},
        {{true, false, true}, {false, true, false},
         {mini.rawValue + " off", artwork.rawValue + " on", lockScreen.rawValue + " off"}},
        {{false, false, false}, {false, true, false}, {artwork.rawValue + " on"}},
        // A switch without a key (a screen longer than its list) writes nothing.
        {{false, false, false, false}, {false, false, false, true}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> writes;
        const BooleanPaneModel model({.keys = {mini, artwork, lockScreen}, .setValue = [&](const Key& key, bool on) {
                                          writes.push_back(key.rawValue + (on ? " on" : " off"));
                                      }});
        model.switchesDidChange(c.before, c.after);
        EXPECT_EQ(writes, c.writes);
    }
}

} // namespace
