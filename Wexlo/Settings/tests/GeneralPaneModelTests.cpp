// The General pane's Qt-free model: each switch that changed asks once, in
// the order update checks, update downloads, helper; unchanged ones ask nothing.
#include "Wexlo/Settings/General/GeneralPaneModel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Switches = Wexlo::GeneralPaneModel::Switches;

TEST(GeneralPaneModel, EachChangedSwitchAsksOnceInTheFixedOrder) {
    struct Case {
        Switches before;
        Switches after;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {{true, true, false}, {true, true, false}, {}},
        {{true, true, false}, {false, false, true}, {"checks off", "downloads on", "helper off"}},
        {{false, false, true}, {true, true, false}, {"checks on", "downloads off", "helper on"}},
        {{true, false, false}, {true, true, false}, {"checks on"}},
        {{true, true, true}, {false, true, true}, {"helper off"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> calls;
        const auto record = [&calls](const char* name) {
            return [&calls, name](bool on) { calls.push_back(std::string(name) + (on ? " on" : " off")); };
        };
        const Wexlo::GeneralPaneModel model({.setAutomaticallyCheckForUpdates = record("checks"),
                                             .setAutomaticallyDownloadsUpdates = record("downloads"),
                                             .setHelperAppEnabled = record("helper")});
        model.switchesDidChange(c.before, c.after);
        EXPECT_EQ(calls, c.calls);
    }
    EXPECT_FALSE(Wexlo::GeneralPaneModel::requiresHelper());
}

} // namespace
