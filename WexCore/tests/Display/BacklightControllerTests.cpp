/*
 * Binds a backlight controller to one display of the in-memory services and checks the level in
 * both directions. A level sent by the services passes through the client and a throttle to the
 * published value, while a level set on the controller ends up in displayWrites(). Controller
 * changes run through onMain(), and drain() lets queued deliveries finish before a check. The
 * clock is manual, so throttle windows pass when a test calls advance().
 */
#include "WexCore/Display/BacklightController.hpp"
#include "WexCore/tests/Display/DisplayFixture.hpp"
#include "platform/display/ScreenInfo.hpp"
#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

namespace WexCore::testing {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, float>>;

// The base constructor fills the services before the controller member is built, so the controller
// starts unbound over a client whose displays 1 and 2 are already there to be read.
class BacklightControllerTest : public DisplayFixture {
protected:
    // Drains after the call so that values published by the new binding have arrived when the test
    // looks at them. An empty id is passed on as it is and makes the activation fail.
    bool activate(std::optional<std::int64_t> id) {
        bool result = false;
        onMain([&] { result = controller->activate(id); });
        drain();
        return result;
    }
    // The system reports a level of the built-in display.
    void systemLevel(float level) { services->send({DisplayEvent::DisplayChanged{1, {true, level, level}}}); }
    float published() const { return controller->displayBacklight().value().brightness; }

    std::shared_ptr<BacklightController> controller = BacklightController::make(client);
};

TEST_F(BacklightControllerTest, ActivationPublishesTheDisplaysLevelAndWritesNothing) {
    ASSERT_TRUE(activate(1));
    EXPECT_EQ(controller->targetDisplayID(), 1);
    EXPECT_EQ(controller->displayBacklight().value(), (Backlight{true, 0.4F}));
    EXPECT_TRUE(controller->isDisplayBacklightAvailable().value());
    EXPECT_FALSE(controller->shouldDisableDisplayControls().value());
    EXPECT_EQ(controller->currentBrightness(), 0.4F);
    // Gives a delayed write time to show up. Publishing the 0.4 that was just read must not send
    // it back to the display.
    advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(services->displayWrites().empty());
}

// Binds through the ScreenInfo overload, which takes its target from displayID. Display 2 reports
// canChangeBrightness false, which becomes isEditable false and so disables the controls.
TEST_F(BacklightControllerTest, DisplayThatCannotBeDimmedDisablesTheControls) {
    bool bound = false;
    onMain([&] { bound = controller->activate(platform::display::ScreenInfo{.name = "HDMI-A-1", .displayID = 2}); });
    drain();
    ASSERT_TRUE(bound);
    EXPECT_EQ(controller->targetDisplayID(), 2);
    EXPECT_FALSE(controller->displayBacklight().value().isEditable);
    EXPECT_TRUE(controller->shouldDisableDisplayControls().value());
}

TEST_F(BacklightControllerTest, SystemLevelsArriveThrottledAndAreNotWrittenBack) {
    ASSERT_TRUE(activate(1));
    advance(std::chrono::milliseconds(60)); // past the first value's window
    // Declared before the token, so the vector is destroyed after it.
    std::vector<float> seen;
    auto token = controller->displayBacklight().sink([&](const Backlight& value) { seen.push_back(value.brightness); });
    systemLevel(0.5F);
    drain();
    EXPECT_FLOAT_EQ(published(), 0.5F); // the first of a burst passes at once
    // Both levels fall into the window opened by 0.5, so the published value stays at 0.5 until
    // throttleInterval has passed, and then jumps to 0.7.
    systemLevel(0.6F);
    systemLevel(0.7F);
    drain();
    EXPECT_FLOAT_EQ(published(), 0.5F);
    advance(BacklightController::throttleInterval);
    EXPECT_FLOAT_EQ(published(), 0.7F); // the latest of the window, 0.6 never shown
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0.6F), 0);
    advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(services->displayWrites().empty());
}

TEST_F(BacklightControllerTest, ClientLevelIsWrittenOnceAndTheEchoIsNot) {
    ASSERT_TRUE(activate(1));
    onMain([&] { controller->setDisplayBacklight({true, 0.3F}); });
    drain();
    // The same value again must add no second write, so the list still holds the single entry {1,
    // 0.3}.
    onMain([&] { controller->setDisplayBacklight({true, 0.3F}); });
    drain();
    EXPECT_EQ(services->displayWrites(), (Writes{{1, 0.3F}}));
    systemLevel(0.3F); // the system's report of our write
    advance(std::chrono::milliseconds(100));
    EXPECT_EQ(services->displayWrites(), (Writes{{1, 0.3F}}));

    // setBrightness writes without touching the published value.
    onMain([&] { controller->setBrightness(0.9F); });
    EXPECT_EQ(services->displayWrites(), (Writes{{1, 0.3F}, {1, 0.9F}}));
    EXPECT_FLOAT_EQ(published(), 0.3F);
}

TEST_F(BacklightControllerTest, FailedActivationKeepsTheBoundDisplayAndItsTarget) {
    WexTesting::LogLines log;
    // Starts as true so that the false checked below can only come from the call.
    bool bound = true;
    onMain([&] { bound = controller->activate(platform::display::ScreenInfo{.name = "Virtual-1"}); });
    EXPECT_FALSE(bound); // a screen without connector
    EXPECT_FALSE(activate(std::nullopt));
    EXPECT_EQ(controller->targetDisplayID(), -1);
    EXPECT_TRUE(log.contains("Couldn't find display with ID -1"));
    onMain([&] { controller->setBrightness(0.5F); }); // unbound: dropped
    EXPECT_TRUE(services->displayWrites().empty());

    ASSERT_TRUE(activate(1));
    // Three ways to name no display: an ID that is not there, a negative one and none. A failed
    // call must leave the binding to display 1 untouched, which the level and the write further
    // down confirm.
    for (const std::optional<std::int64_t> id : {std::optional<std::int64_t>(42), std::optional<std::int64_t>(-3),
                                                 std::optional<std::int64_t>()}) {
        EXPECT_FALSE(activate(id));
        EXPECT_EQ(controller->targetDisplayID(), 1);
    }
    // Moves past the throttle window of the activation, so 0.8 is published at once instead of
    // being held back.
    advance(std::chrono::milliseconds(60));
    systemLevel(0.8F);
    drain();
    EXPECT_FLOAT_EQ(published(), 0.8F); // still followed
    onMain([&] { controller->setDisplayBacklight({true, 0.2F}); });
    drain();
    EXPECT_EQ(services->displayWrites(), (Writes{{1, 0.2F}}));
}

TEST_F(BacklightControllerTest, InvalidateUnbindsAndLeavesTheControlsDisabled) {
    ASSERT_TRUE(activate(1));
    onMain([&] { controller->invalidate(); });
    drain();
    EXPECT_EQ(controller->currentBrightness(), std::nullopt);
    EXPECT_FALSE(controller->isDisplayBacklightAvailable().value());
    EXPECT_TRUE(controller->shouldDisableDisplayControls().value());
    // The last level, 0.4, survives the unbinding and only isEditable is cleared.
    EXPECT_EQ(controller->displayBacklight().value(), (Backlight{false, 0.4F}));
    // Without a bound display the setter still changes the published value but writes nothing. The
    // system's 0.9 is ignored as well, so 0.1 remains.
    onMain([&] { controller->setDisplayBacklight({true, 0.1F}); });
    systemLevel(0.9F);
    advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(services->displayWrites().empty());
    EXPECT_FLOAT_EQ(published(), 0.1F);

    // It can be bound again, to another display.
    services->setDisplay(3, {.canChangeBrightness = true, .brightness = 0.55F});
    // Display 3 was added after the client had read its displays, so the client needs a record of
    // it before the controller can bind to it. Binding then replaces the leftover 0.1 with the
    // display's own 0.55.
    client->refreshDisplays();
    ASSERT_TRUE(activate(3));
    EXPECT_EQ(controller->displayBacklight().value(), (Backlight{true, 0.55F}));
    EXPECT_FALSE(controller->shouldDisableDisplayControls().value());
}

} // namespace
} // namespace WexCore::testing
