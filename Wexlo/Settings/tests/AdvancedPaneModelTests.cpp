// The Advanced pane's Qt-free model: the maintenance buttons' states as the
// helper comes and goes and tasks end, the ten clicks, and its texts.
#include "Wexlo/Settings/Advanced/AdvancedPaneModel.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using Wexlo::AdvancedPaneModel;
using Task = AdvancedPaneModel::Task;
using WexFoundation::LocalizedStrings;
using namespace std::chrono_literals;

// The default ButtonState stands for a button that can be clicked; the two helpers below build the
// disabled states, each with the tooltip that gives the reason.
const AdvancedPaneModel::ButtonState usable{};
AdvancedPaneModel::ButtonState notRunning() {
    return {false, LocalizedStrings::ADVANCED_OPTION_UNAVAILABLE_HELPER_NOT_RUNNING_TOOLTIP()};
}
AdvancedPaneModel::ButtonState done() { return {false, LocalizedStrings::ADVANCED_OPTION_TASK_COMPLETED_TOOLTIP()}; }

TEST(AdvancedPaneModel, ADoneTaskStaysDoneAcrossTheHelpersAbsenceAndAFailedOneStaysUsable) {
    // Captured by reference, so the change further down reaches the model already built.
    bool throttleDisabled = false;
    AdvancedPaneModel model({.isActionThrottleDisabled = [&] { return throttleDisabled; }});
    for (const auto task : AdvancedPaneModel::maintenanceTasks) EXPECT_EQ(model.buttonState(task), usable);

    // The result is false for the success and true for the failure; only the success uses its
    // button up.
    EXPECT_FALSE(model.taskDidFinish(Task::reloadAssetCache, true));
    EXPECT_TRUE(model.taskDidFinish(Task::clearWidgetCache, false));
    EXPECT_EQ(model.buttonState(Task::reloadAssetCache), done());
    EXPECT_EQ(model.buttonState(Task::clearWidgetCache), usable);

    model.setHelperConnected(false);
    EXPECT_TRUE(model.showsHelperNotRunningNotice());
    // Covers the finished task too: the helper's absence takes precedence over "done", and the
    // reconnection below shows that "done" was kept underneath.
    for (const auto task : AdvancedPaneModel::maintenanceTasks) EXPECT_EQ(model.buttonState(task), notRunning());

    model.setHelperConnected(true);
    EXPECT_FALSE(model.showsHelperNotRunningNotice());
    EXPECT_EQ(model.buttonState(Task::reloadAssetCache), done());
    EXPECT_EQ(model.buttonState(Task::deleteRemovedDevices), usable);

    // With the throttle disabled (asked at each success) a success keeps the button usable.
    throttleDisabled = true;
    EXPECT_FALSE(model.taskDidFinish(Task::clearWidgetCache, true));
    EXPECT_EQ(model.buttonState(Task::clearWidgetCache), usable);
}

TEST(AdvancedPaneModel, TheTenthClickInARowRevealsTheNerdyButtonOnce) {
    AdvancedPaneModel model({});
    const auto interval = 400ms;
    auto at = std::chrono::steady_clock::time_point{} + 10s;
    // Nine quick clicks, then a pause: the count starts again.
    for (int i = 0; i < 9; ++i, at += 300ms) EXPECT_FALSE(model.clickDidEnd(at, interval));
    // The ninth click came at +2.4 s and the loop left the time at +2.7 s, so this makes a gap of
    // 1.3 s, well over the 400 ms interval.
    at += 1s;
    // These clicks are exactly one interval apart, so a gap equal to the interval still counts as
    // in a row.
    for (int i = 1; i <= 9; ++i, at += interval) EXPECT_FALSE(model.clickDidEnd(at, interval)) << "click " << i;
    EXPECT_TRUE(model.clickDidEnd(at, interval));
    // An eleventh quick click does not report the reveal again.
    EXPECT_FALSE(model.clickDidEnd(at + 100ms, interval));
}

TEST(AdvancedPaneModel, TheTextsItsPanelAndAlertsAreMadeOf) {
    EXPECT_EQ(AdvancedPaneModel::exportFileName("Studio"), "BatteryAlerts-Studio.json");
    // The explicit length 8 keeps the embedded NUL in the string. Both slashes become dashes and
    // the NUL is dropped.
    EXPECT_EQ(AdvancedPaneModel::exportFileName(std::string("../a/b\0c", 8)), "BatteryAlerts-..-a-bc.json");

    struct Case {
        std::int64_t count;
        bool asks;
        std::string text;
    };
    const Case cases[] = {
        {-1, false, LocalizedStrings::DELETE_REMOVED_DEVICES_NO_DEVICES_ERROR_MESSAGE()},
        {0, false, LocalizedStrings::DELETE_REMOVED_DEVICES_NO_DEVICES_ERROR_MESSAGE()},
        {1, true, LocalizedStrings::DELETE_REMOVED_DEVICES_SINGULAR_CONFIRMATION_MESSAGE()},
        {3, true, "This will permanently delete all data associated with 3 devices you've previously removed from Wexlo."},
    };
    for (const auto& c : cases) {
        const auto question = AdvancedPaneModel::deletionQuestion(c.count);
        EXPECT_EQ(question.asksToDelete, c.asks) << c.count;
        // Compares only the beginning, because the text for 3 devices goes on after the sentence
        // given here.
        EXPECT_EQ(question.informativeText.substr(0, c.text.size()), c.text) << c.count;
    }

    const auto failed = AdvancedPaneModel::taskFailedText("/home/u/.cache/wexlo/Assets");
    EXPECT_NE(failed.find("located at /home/u/.cache/wexlo"), std::string::npos) << failed;
    // The text names the folder that holds the given one, so the last path component must not
    // appear.
    EXPECT_EQ(failed.find("/Assets"), std::string::npos) << failed;
}

} // namespace
