// The helper overlay of declarative screens: its reason and its QML item.
#include "SettingsTestEnvironment.hpp"

#include "Wexlo/HelperOverlay/HelperConnectionOverlayModifier.hpp"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using Wexlo::HelperConnectionOverlayModifier;
using WexloSettingsTesting::SettingsTestEnvironment;

namespace {

// Shares the environment's connection and callbacks but brings its own enabled preference, so a
// test can drive the two inputs of the reason separately. Each test declares the environment
// first, so it outlives the fixture.
struct ModifierFixture {
    explicit ModifierFixture(SettingsTestEnvironment& test) {
        modifier = std::make_unique<HelperConnectionOverlayModifier>(HelperConnectionOverlayModifier::Options{
            .isHelperEnabled = enabled,
            .hasHelperConnection = test.connection,
            .setHelperAppEnabled = test.environment->setHelperAppEnabled,
            .launchHelper = test.environment->launchHelper,
            .openLoginItems = test.environment->openLoginItems,
            .background = *test.queue,
        });
    }
    // Members are initialized in declaration order and before the constructor body, so the
    // preference exists when the options take it.
    std::shared_ptr<WexFoundation::TracksChanges<bool>> enabled = WexFoundation::TracksChanges<bool>::make(true);
    std::unique_ptr<HelperConnectionOverlayModifier> modifier;
};

TEST(HelperConnectionOverlayModifier, TheReasonFollowsThePreferenceAndTheConnection) {
    using Reason = HelperConnectionOverlayModifier::Reason;
    struct Case {
        bool enabled;
        bool connected;
        std::optional<Reason> expected;
    };
    // The preference wins over the connection: switched off gives disabled whether or not there is
    // a connection. Only with the helper enabled does a missing connection count as failed, and
    // with both in place there is no reason.
    const Case cases[] = {
        {false, true, Reason::disabled},
        {false, false, Reason::disabled},
        {true, false, Reason::connectionFailed},
        {true, true, std::nullopt},
    };
    SettingsTestEnvironment test;
    ModifierFixture fixture(test);
    // One modifier goes through all the cases, so its reason must follow the current values rather
    // than those it was built with.
    for (const auto& c : cases) {
        fixture.enabled->setWrappedValue(c.enabled);
        test.connection->setWrappedValue(c.connected);
        EXPECT_EQ(fixture.modifier->reason(), c.expected) << c.enabled << c.connected;
    }
}

TEST(HelperConnectionOverlayModifier, TheItemHidesTheContentAndItsButtonAlwaysAsksTheSwitch) {
    SettingsTestEnvironment test;
    ModifierFixture fixture(test);
    fixture.enabled->setWrappedValue(false);
    auto* modifier = fixture.modifier.get();
    auto view = WexTesting::showScene(
        "import QtQuick\nimport Wexlo.HelperOverlay\n"
        "HelperConnectionOverlay { modifier: helperOverlay; Rectangle { objectName: \"screen\"; anchors.fill: parent } }",
        {570, 460}, [modifier](QQmlEngine& engine) {
            // The scene imports Wexlo.HelperOverlay and reads the name helperOverlay, and both are
            // supplied to the engine here.
            Wexlo::addHelperOverlayViews(engine);
            engine.rootContext()->setContextProperty(QStringLiteral("helperOverlay"), modifier);
        });
    ASSERT_NE(view, nullptr);
    auto* root = view->rootObject();
    auto* content = WexTesting::find<QQuickItem>(root, QStringLiteral("helperOverlayContent"));
    auto* overlay = WexTesting::find<QQuickItem>(root, QStringLiteral("helperConnectionOverlay"));
    auto* secondButton = WexTesting::find<QQuickItem>(root, QStringLiteral("helperOverlaySystemSettingsButton"));
    // The checks below dereference all three items, so a missing one has to end the test here.
    ASSERT_TRUE(content && overlay && secondButton);
    // The content is hidden through its opacity, whereas the overlay and the second button are
    // checked by visibility.
    EXPECT_EQ(content->opacity(), 0);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(secondButton->isVisible());

    WexTesting::click(WexTesting::find<QQuickItem>(root, QStringLiteral("helperOverlayPrimaryButton")));
    // The click only asks for the switch; the environment keeps the request together with its
    // completion, and the test answers it. The launch is counted after the answer true and
    // settle().
    ASSERT_EQ(test.switchCalls.size(), 1U);
    EXPECT_TRUE(test.switchCalls[0].enabled);
    test.switchCalls[0].completion(true);
    test.settle();
    EXPECT_EQ(test.launches, 1);

    // Enabled without a connection moves the reason from disabled to connectionFailed, and the
    // second button, hidden until now, appears in the same scene.
    fixture.enabled->setWrappedValue(true);
    test.connection->setWrappedValue(false);
    EXPECT_TRUE(secondButton->isVisible());
    WexTesting::click(secondButton);
    EXPECT_EQ(test.loginItemsOpened, 1);

    // Enabled and connected leaves no reason, so the content returns and the overlay goes without
    // the scene being loaded again.
    test.connection->setWrappedValue(true);
    EXPECT_EQ(content->opacity(), 1);
    EXPECT_FALSE(overlay->isVisible());
}

} // namespace
