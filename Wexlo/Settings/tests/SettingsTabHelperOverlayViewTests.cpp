// The helper overlay: its texts per reason and its two buttons.
#include "Wexlo/Settings/SettingsTabHelperOverlayView.hpp"

#include "testing/ui/UiTestKit.hpp"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using Wexlo::HelperOverlayReason;
using Wexlo::SettingsTabHelperOverlayView;

namespace {

// Counts the overlay's two callbacks. Both lambdas capture this, so a Recorder must outlive the
// overlays it makes; the tests declare it first for that reason. make() hands out a raw pointer,
// which the caller gives to a parent widget or a unique_ptr.
struct Recorder {
    int primary = 0;
    int loginItems = 0;
    SettingsTabHelperOverlayView* make() {
        return new SettingsTabHelperOverlayView(
            false, true, [this](QObject*) { ++primary; }, [this] { ++loginItems; });
    }
};

TEST(SettingsTabHelperOverlayView, ShowsTheTextsOfItsReason) {
    struct Case {
        HelperOverlayReason reason;
        const char* button;
        const char* messageStart;
        bool secondButton;
    };
    const Case cases[] = {
        {HelperOverlayReason::connectionFailed, "Try Again", "Wexlo failed to communicate with its background process.", true},
        {HelperOverlayReason::disabled, "Enable Wexlo", "Wexlo is currently disabled on this computer.", false},
    };
    Recorder recorder;
    QWidget parent;
    auto* overlay = recorder.make();
    overlay->setParent(&parent);
    // isVisible() is false while an ancestor is hidden, so without this call the secondButton
    // check would fail for connectionFailed even when the button is meant to show.
    parent.show();
    for (const auto& c : cases) {
        overlay->setReason(c.reason);
        EXPECT_EQ(overlay->primaryButton()->text(), QString::fromUtf8(c.button));
        EXPECT_TRUE(overlay->messageLabel()->text().startsWith(QString::fromUtf8(c.messageStart)));
        EXPECT_EQ(overlay->systemSettingsButton()->isVisible(), c.secondButton);
        EXPECT_EQ(overlay->systemSettingsButton()->text(), QStringLiteral("Open Autostart Settings"));
        EXPECT_EQ(overlay->messageLabel()->textFormat(), Qt::PlainText);
    }
    // The try-again message names this desktop's place, the session's autostart entry.
    EXPECT_TRUE(SettingsTabHelperOverlayView::message(HelperOverlayReason::connectionFailed)
                    .endsWith(QStringLiteral("if its autostart entry was removed from your session.")));
    EXPECT_LE(overlay->messageLabel()->maximumWidth(), 420);
}

TEST(SettingsTabHelperOverlayView, TheSameReasonLeavesTheTextsAndANewParentRefreshesThem) {
    Recorder recorder;
    std::unique_ptr<SettingsTabHelperOverlayView> overlay(recorder.make());
    // A marker text shows whether the overlay rewrote its label. The next step relies on a fresh
    // overlay already having the disabled reason: setting the same reason again must leave "stale"
    // in place.
    overlay->messageLabel()->setText(QStringLiteral("stale"));
    overlay->setReason(HelperOverlayReason::disabled);
    EXPECT_EQ(overlay->messageLabel()->text(), QStringLiteral("stale"));
    QWidget parent;
    overlay->setParent(&parent);
    EXPECT_EQ(overlay->messageLabel()->text(), SettingsTabHelperOverlayView::message(HelperOverlayReason::disabled));
    // The unique_ptr owns the overlay, but parent is declared later and so destroyed first, and a
    // QWidget deletes its children. Detaching here prevents a second delete.
    overlay->setParent(nullptr);
}

TEST(SettingsTabHelperOverlayView, ReturnPressesThePrimaryButtonAndTheSecondOpensLoginItems) {
    Recorder recorder;
    QWidget parent;
    auto* overlay = recorder.make();
    overlay->setParent(&parent);
    overlay->setReason(HelperOverlayReason::connectionFailed);
    parent.show();
    // The key goes to the overlay itself, not to the button, so the overlay has to pass Return on
    // to its primary action.
    WexTesting::key(overlay, Qt::Key_Return);
    EXPECT_EQ(recorder.primary, 1);
    WexTesting::click(overlay->systemSettingsButton());
    EXPECT_EQ(recorder.loginItems, 1);
    EXPECT_EQ(recorder.primary, 1);

    // Disabling has to block both ways to the primary action, the key and the click, so the count
    // stays at 1.
    overlay->setButtonsEnabled(false);
    WexTesting::key(overlay, Qt::Key_Return);
    WexTesting::click(overlay->primaryButton());
    EXPECT_EQ(recorder.primary, 1);
}

} // namespace
