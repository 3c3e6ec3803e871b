// The General pane's Qt-free model: each switch that changed asks once, in
// the order update checks, update downloads, helper; unchanged ones ask
// nothing; a scripting switch not stored is said.
#include "Wexlo/Settings/General/GeneralPaneModel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// A scripting switch the store could not keep: the title names what was not
// done (from the value it holds again), the text is the store's reason;
// with nothing to say it through, the pane only logs it.
TEST(GeneralPaneModel, AScriptingSwitchNotStoredSaysWhatWasNotDoneAndWhy) {
    std::vector<std::pair<std::string, std::string>> said;
    const Wexlo::GeneralPaneModel model(
        {.sayNotStored = [&](const std::string& title, const std::string& why) { said.emplace_back(title, why); }});
    const std::string why = "The keychain could not keep the key that signs this setting: the keyring is locked";
    model.scriptingNotStored(false, why);
    model.scriptingNotStored(true, why);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], std::make_pair(std::string("Scripting Was Not Turned On"), why));
    EXPECT_EQ(said[1], std::make_pair(std::string("Scripting Was Not Turned Off"), why));
    Wexlo::GeneralPaneModel({}).scriptingNotStored(false, why);
}

} // namespace
