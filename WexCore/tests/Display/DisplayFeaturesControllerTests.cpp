/*
 * Tests the controller for the keyboard light, True Tone and the night light over the brightness
 * client and in-memory services. Reports from the services become published values, and values set
 * on the controller become writes, but a value that came from the system must not be written back.
 * Changes go through onMain() followed by drain(), so both directions have settled before a check.
 * Activation takes no display ID, and after invalidate() the controller cannot be started again.
 */
#include "WexCore/Display/DisplayFeaturesController.hpp"
#include "WexCore/tests/Display/DisplayFixture.hpp"

#include <gtest/gtest.h>

namespace WexCore::testing {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, float>>;
using NightMode = NightShiftState::Mode;

// The controller is built over a client that has not been activated, so each test decides when the
// services are first read.
class DisplayFeaturesTest : public DisplayFixture {
protected:
    void activate() {
        onMain([&] { controller->activate(); });
        drain();
    }
    // Reports for keyboard 7, the one the fixture sets up. The drain lets the level travel from
    // the client to the controller's published value.
    void keyboardReport(bool saturated, float level) {
        services->send({DisplayEvent::KeyboardChanged{7, {saturated, level}}});
        drain();
    }
    // Runs a change on the main queue and lets what follows from it finish, so writes can be
    // checked right after.
    template <class F>
    void change(F&& work) {
        onMain(std::forward<F>(work));
        drain();
    }

    std::shared_ptr<DisplayFeaturesController> controller = DisplayFeaturesController::make(client);
};

TEST_F(DisplayFeaturesTest, BeforeActivationEverythingIsOffAndNothingIsSent) {
    // The disable flags are false here too: the controls count as disabled only once activation
    // has found a feature missing or not editable.
    for (const auto* flag : {&controller->shouldDisableKeyboardControls(), &controller->shouldDisableTrueToneControls(),
                             &controller->shouldDisableNightShiftControls(), &controller->isKeyboardBacklightAvailable(),
                             &controller->isTrueToneAvailable(), &controller->isNightShiftAvailable()}) {
        EXPECT_FALSE(flag->value());
    }
    // Setting a value must neither reach the keyboard nor activate the client as a side effect.
    change([&] { controller->setKeyboardBacklight({true, 0.9F}); });
    EXPECT_FALSE(client->isActivated());
    EXPECT_TRUE(services->keyboardWrites().empty());
}

TEST_F(DisplayFeaturesTest, ActivationPublishesTheSystemsValues) {
    activate();
    EXPECT_TRUE(controller->isKeyboardBacklightAvailable().value());
    // The keyboard is not saturated, which makes the light editable, and 0.25 is the fixture's
    // level.
    EXPECT_EQ(controller->keyboardBacklight().value(), (Backlight{true, 0.25F}));
    EXPECT_FALSE(controller->shouldDisableKeyboardControls().value());
    // No True Tone on Linux.
    EXPECT_FALSE(controller->isTrueToneAvailable().value());
    EXPECT_TRUE(controller->shouldDisableTrueToneControls().value());
    EXPECT_EQ(controller->nightShift().value().mode, NightMode::scheduled({22, 0}, {7, 0}));
    EXPECT_FALSE(controller->shouldDisableNightShiftControls().value());
    // The values just read are published without being sent back as writes.
    EXPECT_TRUE(services->keyboardWrites().empty());
    EXPECT_TRUE(services->nightLightWrites().empty());
}

TEST_F(DisplayFeaturesTest, KeyboardThatIsSaturatedOrMissingDisablesItsControls) {
    // Either reason alone disables the controls. A saturated keyboard is available but not
    // editable, while a missing one is unavailable and leaves isEditable true.
    struct Case {
        std::optional<KeyboardReading> keyboard;
        bool available;
        bool editable;
    };
    for (const auto& c : {Case{KeyboardReading{true, 0.5F}, true, false}, Case{std::nullopt, false, true}}) {
        // These locals hide the fixture's services and controller, so each case starts with a
        // fresh set and its own keyboard, or none.
        auto services = std::make_shared<platform::display::MemoryDisplayServices>();
        if (c.keyboard) services->setKeyboard(7, *c.keyboard);
        auto controller = DisplayFeaturesController::make(WCCoreBrightnessClient::make({.services = services}));
        onMain([&] { controller->activate(); });
        drain();
        EXPECT_EQ(controller->isKeyboardBacklightAvailable().value(), c.available);
        EXPECT_EQ(controller->keyboardBacklight().value().isEditable, c.editable);
        EXPECT_TRUE(controller->shouldDisableKeyboardControls().value());
    }
}

TEST_F(DisplayFeaturesTest, ClientLevelIsSentOnceAndSystemLevelsAreNotSentBack) {
    activate();
    change([&] { controller->setKeyboardBacklight({true, 0.5F}); });
    EXPECT_EQ(services->keyboardWrites(), (Writes{{7, 0.5F}}));
    // First the echo of our own 0.5, then a real change to 0.2. The second is published, and
    // neither adds a write.
    keyboardReport(false, 0.5F);
    keyboardReport(false, 0.2F);
    EXPECT_FLOAT_EQ(controller->keyboardBacklight().value().brightness, 0.2F);
    EXPECT_EQ(services->keyboardWrites(), (Writes{{7, 0.5F}}));
}

TEST_F(DisplayFeaturesTest, NightShiftSendsOnlyItsActiveFlag) {
    activate();
    auto state = controller->nightShift().value();
    state.isActive = true;
    change([&] { controller->setNightShift(state); });
    // Only the mode differs from the state sent before. isActive is still true, so nothing more is
    // written and the list keeps its single entry.
    state.mode = NightMode::sun();
    change([&] { controller->setNightShift(state); });
    EXPECT_EQ(services->nightLightWrites(), std::vector<bool>{true});
}

TEST_F(DisplayFeaturesTest, NightShiftRecordsBecomeModesAndUserDisabledDisablesControls) {
    activate();
    struct Case {
        std::int32_t mode;
        bool userEnabled;
        NightMode expected;
    };
    // Mode 2 takes its times from the record, 1 is the sun schedule, and 0 and the unknown 5 both
    // become manual. The last case also clears userEnabled, which disables the controls whatever
    // the mode is.
    for (const auto& c : {Case{2, true, NightMode::scheduled({22, 0}, {7, 0})}, Case{1, true, NightMode::sun()},
                          Case{5, true, NightMode::manual()}, Case{0, false, NightMode::manual()}}) {
        auto status = scheduledNightLight(c.mode);
        status.userEnabled = c.userEnabled;
        services->send({DisplayEvent::NightLightChanged{status}});
        drain();
        // The mode number is added to the message so that a failure names its case.
        EXPECT_EQ(controller->nightShift().value().mode, c.expected) << c.mode;
        EXPECT_EQ(controller->shouldDisableNightShiftControls().value(), !c.userEnabled) << c.mode;
    }
    // Four reports from the system have passed through by now, and none of them came back as a
    // write.
    EXPECT_TRUE(services->nightLightWrites().empty());
}

TEST_F(DisplayFeaturesTest, InvalidateIsFinalAndASecondActivateAddsNothing) {
    activate();
    activate();
    change([&] { controller->setKeyboardBacklight({true, 0.6F}); });
    // A second set of bindings from the repeated activate() would show up here as a second write
    // of 0.6.
    EXPECT_EQ(services->keyboardWrites(), (Writes{{7, 0.6F}})); // one binding, one write

    change([&] { controller->invalidate(); });
    EXPECT_FALSE(controller->isKeyboardBacklightAvailable().value());
    EXPECT_FALSE(controller->isNightShiftAvailable().value());
    EXPECT_FALSE(controller->keyboardBacklight().value().isEditable);
    EXPECT_FALSE(controller->nightShift().value().isUserEnabled);
    EXPECT_TRUE(controller->shouldDisableKeyboardControls().value());

    // Activating again has no effect after invalidate(). The setter still changes the published
    // value to 0.1, but no write follows, and the reported 0.9 does not replace it.
    activate();
    change([&] { controller->setKeyboardBacklight({true, 0.1F}); });
    keyboardReport(false, 0.9F);
    EXPECT_EQ(services->keyboardWrites(), (Writes{{7, 0.6F}}));
    EXPECT_FLOAT_EQ(controller->keyboardBacklight().value().brightness, 0.1F);
}

} // namespace
} // namespace WexCore::testing
