/*
 * Drives the real approval sheet and its presenter with synthetic keys, clicks and wheel events
 * against an in-memory workspace. The fixture tests check the sheet alone: its look, its
 * animation, its callbacks and what accessibility exposes. The last test checks the presenter's
 * rules for creating, keeping and dropping a sheet. Callbacks are counted, so a test can show both
 * that the right one ran and that the other did not.
 */
#include "Wexlo/Qt/ApprovalSheetPresenter.hpp"
#include "Wexlo/Qt/ServiceManagementHelperInstallApprovalSheet.hpp"

#include "platform/workspace/InMemoryWorkspace.hpp"

#include "testing/ui/FrameCounter.hpp"
#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QAccessible>
#include <QIcon>
#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Approval = Wexlo::ServiceManagementHelperInstallApprovalSheet::Approval;

// The two approvals used here differ only in isSkippable, so differences between the sheets come
// from the skip link.
Approval approval(bool skippable) {
    return {.errorDescription = "waits",
            .title = "Permission Required",
            .message = "Allow the Wexlo helper to start with your session.\n\nThen try again.",
            .isSkippable = skippable};
}

// Holds the sheet with the counters its callbacks raise. Each test gets a new fixture, so the
// counts start at zero.
class ApprovalSheet : public ::testing::Test {
protected:
    // No icon theme: the pictures do not depend on the machine's icons.
    ApprovalSheet() {
        QIcon::setThemeSearchPaths({});
        QIcon::setFallbackSearchPaths({});
    }

    // Shows the sheet and holds its mark still at its starting values.
    QQuickItem* show(bool skippable) {
        sheet = std::make_unique<Wexlo::ServiceManagementHelperInstallApprovalSheet>(
            approval(skippable), [this] { ++opened; }, [this] { ++skipped; }, workspace);
        sheet->show(nullptr);
        QQuickView& view = sheet->view();
        // The window system exposes a window some time after show(), and input or grabbing needs
        // it on screen.
        EXPECT_TRUE(WexTesting::waitFor([&] { return view.isExposed(); }));
        QQuickItem* root = view.rootObject();
        EXPECT_NE(root, nullptr);
        if (!root) return nullptr;
        auto* coaching = qvariant_cast<QQuickItem*>(root->property("coachingView"));
        // Pulsing is stopped before the values are set; the other way round, the running animation
        // could overwrite them and the golden images would vary.
        coaching->setProperty("pulsing", false);
        coaching->setProperty("clickScale", 1.5);
        coaching->setProperty("clickOpacity", 0.0);
        return root;
    }

    // Runs after each fixture test, while the sheet is still alive, so every test that leaves a
    // sheet also has its texts checked.
    ~ApprovalSheet() override {
        if (sheet) WexTesting::expectPlainTextOnly(sheet->view().rootObject());
    }

    std::shared_ptr<platform::workspace::InMemoryWorkspace> workspace = std::make_shared<platform::workspace::InMemoryWorkspace>();
    std::unique_ptr<Wexlo::ServiceManagementHelperInstallApprovalSheet> sheet;
    int opened = 0;
    int skipped = 0;
};

TEST_F(ApprovalSheet, LooksAsTheGoldenImagesWithAndWithoutTheSkipLink) {
    // Each pass replaces the sheet, so the root from the previous pass must not be used again.
    for (const bool skippable : {false, true}) {
        SCOPED_TRACE(skippable ? "skippable" : "not skippable");
        QQuickItem* root = show(skippable);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->width(), 420);
        EXPECT_GE(root->height(), 500);
        // The skip button exists in both variants; only its visibility follows the flag.
        EXPECT_EQ(WexTesting::find<QQuickItem>(root, "skipButton")->isVisible(), skippable);
        // The width is fixed, while the height follows the content and may exceed 500, so the grab
        // takes the root's own height.
        const QSize size(420, static_cast<int>(root->height()));
        WexTesting::expectMatchesGolden(WexTesting::grab(root, size),
                                        skippable ? "approval-sheet-skippable" : "approval-sheet");
    }
}

// The mark pulses only while the sheet shows: hidden, it holds still and
// the sheet draws nothing.
TEST_F(ApprovalSheet, TheMarkPulsesOnlyWhileTheSheetShows) {
    using namespace std::chrono_literals;
    // Built without the fixture's show(), which would stop the pulse this test watches.
    sheet = std::make_unique<Wexlo::ServiceManagementHelperInstallApprovalSheet>(
        approval(false), [this] { ++opened; }, [this] { ++skipped; }, workspace);
    sheet->show(nullptr);
    QQuickView& view = sheet->view();
    ASSERT_TRUE(WexTesting::waitFor([&] { return view.isExposed(); }));
    auto* coaching = qvariant_cast<QQuickItem*>(view.rootObject()->property("coachingView"));
    ASSERT_NE(coaching, nullptr);
    const auto scale = [&] { return coaching->property("clickScale").toDouble(); };
    const double start = scale();
    // Proves that the mark really moves; without this, the stillness checked below would also hold
    // for a mark that never pulsed.
    ASSERT_TRUE(WexTesting::waitFor([&] { return scale() != start; })) << "the pulse starts after its pause";

    WexTesting::FrameCounter frames(&view);
    view.hide();
    // Read after hide(), so it is the value the mark stopped at. Comparing it again after a full
    // second catches an animation that runs on without drawing.
    const double held = scale();
    EXPECT_EQ(frames.framesOver(1s), 0);
    EXPECT_EQ(scale(), held) << "hidden, the mark holds still";
    view.show();
    // Compared with the held value, not the first one, so the test passes only if the motion
    // resumes.
    EXPECT_TRUE(WexTesting::waitFor([&] { return scale() != held; })) << "shown again, it pulses";
}

TEST_F(ApprovalSheet, ReturnPressesOpenAndTheSkipLinkOnlySkips) {
    QQuickItem* root = show(true);
    ASSERT_NE(root, nullptr);
    // Sent to the window and not to a button, so it also checks that keyboard focus lets Return
    // reach the default action.
    WexTesting::key(&sheet->view(), Qt::Key_Return);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(skipped, 0);
    EXPECT_TRUE(sheet->view().isVisible()) << "the sheet stays up";
    WexTesting::click(WexTesting::find<QQuickItem>(root, "skipButton"));
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(opened, 1);
}

TEST_F(ApprovalSheet, ClicksAndWheelOverTheListChangeNothing) {
    QQuickItem* root = show(false);
    ASSERT_NE(root, nullptr);
    auto* form = WexTesting::find<QQuickItem>(root, "coachingForm");
    auto* toggle = WexTesting::find<QQuickItem>(root, "coachingToggle1");
    ASSERT_NE(form, nullptr);
    ASSERT_NE(toggle, nullptr);
    // Kept as the reference for the wheel: had the list scrolled, the form's y would differ.
    const qreal formY = form->y();

    WexTesting::click(toggle);
    const QPointF centre = toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2));
    // The event needs the position both in the window and on the screen. An angle delta of -360 is
    // three ordinary wheel notches of 120 downwards, enough to move a list that could scroll.
    QWheelEvent wheel(centre, sheet->view().mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, -360), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&sheet->view(), &wheel);
    QCoreApplication::processEvents();

    // The clicked toggle must be off and its neighbour on, so neither the click nor the wheel may
    // have changed the imitation's fixed picture.
    EXPECT_FALSE(toggle->property("on").toBool());
    EXPECT_TRUE(WexTesting::find<QQuickItem>(root, "coachingToggle0")->property("on").toBool());
    EXPECT_EQ(form->y(), formY);
    // Both counters only go up, so a sum of zero means that neither callback ran.
    EXPECT_EQ(opened + skipped, 0);
}

// The names of every accessible object below the interface.
void collectNames(QAccessibleInterface* interface, std::vector<std::string>& names, int depth = 0) {
    // Children can be null, and the depth limit ends the walk if the tree is very deep or loops:
    // the start is depth 0 and depth 40 is the last one collected.
    if (!interface || depth > 40) return;
    names.push_back(interface->text(QAccessible::Name).toStdString());
    for (int index = 0; index < interface->childCount(); ++index) collectNames(interface->child(index), names, depth + 1);
}

TEST_F(ApprovalSheet, TheImitationListIsAbsentFromTheAccessibilityTree) {
    // Accessibility is a process-wide switch, turned on here before the sheet is built and off
    // again at the end.
    QAccessible::setActive(true);
    QQuickItem* root = show(true);
    ASSERT_NE(root, nullptr);
    std::vector<std::string> names;
    collectNames(QAccessible::queryAccessibleInterface(&sheet->view()), names);
    // Matches part of a name, so a forbidden text is also found inside a longer label.
    const auto has = [&](const std::string& text) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return name.find(text) != std::string::npos; });
    };
    // These two must be found first: they show that the walk reached the sheet's content, without
    // which the absences below would prove nothing.
    EXPECT_TRUE(has("Permission Required"));
    EXPECT_TRUE(has("Open Autostart Settings"));
    EXPECT_FALSE(has("Wexlo.app"));
    EXPECT_FALSE(has("Placeholder"));
    EXPECT_FALSE(has("1 item"));
    QAccessible::setActive(false);
}

TEST(ApprovalSheetPresenter, ShowsWhileApprovalIsRequiredAndSkipDismisses) {
    // Declared outside the block because the presenter's callback refers to it and must not
    // outlive it.
    int opened = 0;
    {
        Wexlo::ApprovalSheetPresenter presenter(
            {.openSystemSettingsLoginItems = [&] { ++opened; },
             .workspace = std::make_shared<platform::workspace::InMemoryWorkspace>()});
        presenter.follow(approval(true));
        auto* first = presenter.sheet();
        ASSERT_NE(first, nullptr);
        // The approval is a new object with equal content; the presenter looks only at whether a
        // sheet exists, so the same pointer must remain.
        presenter.follow(approval(true));
        EXPECT_EQ(presenter.sheet(), first) << "one sheet at a time";
        WexTesting::key(&first->view(), Qt::Key_Return);
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(presenter.sheet(), first);

        // The presenter gives up its pointer at once, although the sheet object itself lives until
        // its deferred deletion.
        presenter.follow(std::nullopt);
        EXPECT_EQ(presenter.sheet(), nullptr);

        presenter.follow(approval(true));
        ASSERT_NE(presenter.sheet(), nullptr);
        QQuickItem* root = presenter.sheet()->view().rootObject();
        ASSERT_TRUE(WexTesting::waitFor([&] { return presenter.sheet()->view().isExposed(); }));
        WexTesting::click(WexTesting::find<QQuickItem>(root, "skipButton"));
        // The click runs the presenter's dismissal from within the sheet's own handler, so this
        // also covers a sheet that goes away while its signal is being delivered.
        EXPECT_EQ(presenter.sheet(), nullptr);
        // Leaves a sheet up when the block ends, so the presenter's destructor has one to dismiss.
        presenter.follow(approval(false));
    }
    // Dismissed sheets go with the event loop's deferred deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
