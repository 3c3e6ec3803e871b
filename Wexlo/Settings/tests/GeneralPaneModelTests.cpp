// The General pane's Qt-free model: each switch that changed asks once, in
// the order update checks, update downloads, helper; unchanged ones ask
// nothing; a scripting switch not stored is said.
#include "Wexlo/Settings/General/GeneralPaneModel.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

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

// A scripting switch the store could not keep: the alert's title names what
// was not done (from the value it holds again), its text is the store's
// reason; without alerts the pane says nothing.
TEST(GeneralPaneModel, AScriptingSwitchNotStoredSaysWhatWasNotDoneAndWhy) {
    const auto alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    const Wexlo::GeneralPaneModel model({.alerts = alerts});
    const std::string why = "The keychain could not keep the key that signs this setting: the keyring is locked";
    model.scriptingNotStored(false, why);
    model.scriptingNotStored(true, why);
    const auto shown = alerts->presented();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].messageText, "Scripting Was Not Turned On");
    EXPECT_EQ(shown[1].messageText, "Scripting Was Not Turned Off");
    for (const auto& alert : shown) {
        EXPECT_EQ(alert.informativeText, why);
        EXPECT_EQ(alert.buttons, std::vector<std::string>{WexFoundation::LocalizedStrings::loc_OKButtonTitle()});
        EXPECT_EQ(alert.style, platform::ui::Alert::Style::warning);
    }
    Wexlo::GeneralPaneModel({}).scriptingNotStored(false, why);
}

} // namespace
