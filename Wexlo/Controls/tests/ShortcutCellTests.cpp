// The shortcut cell and its recorder wrapper: an entry shown, a recording
// reported once, a cleared combination, and the cases that report nothing.

#include "Wexlo/Controls/KeyboardShortcutTableCellView.hpp"
#include "Wexlo/Controls/ShortcutViewWrapper.hpp"

#include "WexUI/Qt/KeyboardShortcutView.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "testing/ui/UiTestKit.hpp"

#include <QApplication>

#include <gtest/gtest.h>

namespace Wexlo {
namespace {

using WexCore::KeyboardShortcut;
using WexCore::KeyCombination;

// Has to equal what the recorder makes of Qt::Key_D with Ctrl, since the recording tests compare
// against it.
const KeyCombination kControlD = KeyCombination::make(32, KeyCombination::control);

class ShortcutCellTest : public ::testing::Test {
protected:
    ShortcutCellTest() {
        window_.resize(240, 40);
        cell_ = new KeyboardShortcutTableCellView(&window_);
        cell_->setGeometry(0, 0, 240, 40);
        // Set before any entry is shown, so that a report caused by setShortcut() itself would be
        // caught too.
        cell_->shortcutUpdated = [this](const KeyboardShortcut& updated) { reported_.push_back(updated); };
        window_.show();
    }

    // Records a chord in the cell's recorder, then lets the main queue run
    // everything posted so far.
    void record(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        cell_->shortcutView()->setFocused(true);
        // The key goes to the inner recorder() widget, not to the wrapper or the view around it.
        WexTesting::key(cell_->shortcutView()->recorderView()->recorder(), key, modifiers);
        drainMain();
    }
    // Posts a marker and waits for it to run; work queued ahead of it has then had its turn. A
    // failed ASSERT_TRUE leaves only this function, and the calling test goes on.
    static void drainMain() {
        bool ran = false;
        platform::dispatch::postToMain([&ran] { ran = true; });
        ASSERT_TRUE(WexTesting::waitFor([&] { return ran; }));
    }

    // Each call starts from the same showDevicesList() entry, so tests can compare whole entries
    // and differ only in the combination.
    static KeyboardShortcut entry(std::optional<KeyCombination> combination) {
        auto shortcut = KeyboardShortcut::showDevicesList();
        shortcut.isConfigured = true;
        shortcut.shortcut = combination;
        return shortcut;
    }

    QWidget window_;
    // Owned by window_. A test may delete it early, because a destroyed Qt child takes itself out
    // of its parent.
    KeyboardShortcutTableCellView* cell_;
    std::vector<KeyboardShortcut> reported_;
};

TEST_F(ShortcutCellTest, AnEntryShowsItsCombinationWithoutBeingReportedBack) {
    cell_->setShortcut(entry(kControlD));
    EXPECT_EQ(cell_->shortcutView()->shortcut(), kControlD);
    EXPECT_EQ(cell_->shortcutView()->recorderView()->shortcut(), kControlD);
    cell_->setShortcut(entry(std::nullopt));
    EXPECT_EQ(cell_->shortcutView()->shortcut(), std::nullopt);
    // Without this, a report still waiting in the queue would go unnoticed by the check below.
    drainMain();
    EXPECT_TRUE(reported_.empty());
    EXPECT_FALSE(cell_->isUpdatingUI());
}

TEST_F(ShortcutCellTest, ARecordingIsReportedOnceAsTheEntryWithTheNewCombination) {
    cell_->setShortcut(entry(std::nullopt));
    record(Qt::Key_D, Qt::ControlModifier);
    // ASSERT, not EXPECT: reported_[0] must exist before it is read.
    ASSERT_EQ(reported_.size(), 1u);
    EXPECT_EQ(reported_[0], entry(kControlD));

    // Clearing in the recorder reports the entry without a combination.
    record(Qt::Key_Backspace);
    ASSERT_EQ(reported_.size(), 2u);
    EXPECT_EQ(reported_[1], entry(std::nullopt));
}

TEST_F(ShortcutCellTest, NoEntryOrNoParentReportsNothing) {
    // No entry has been set yet, so there is nothing to report the recording against.
    record(Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(reported_.empty());

    cell_->setShortcut(entry(std::nullopt));
    cell_->setParent(nullptr);
    EXPECT_FALSE(cell_->isSubscribed());
    record(Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(reported_.empty());

    // Back in a parent, the cell listens again.
    cell_->setParent(&window_);
    EXPECT_TRUE(cell_->isSubscribed());
    // A key other than E keeps this from repeating the last recorded value, which would be no
    // change. The count of 1 is this recording alone, as the list was empty before it.
    record(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(reported_.size(), 1u);
}

TEST_F(ShortcutCellTest, AReportPendingWhenTheCellIsDeletedIsDropped) {
    cell_->setShortcut(entry(std::nullopt));
    cell_->shortcutView()->setFocused(true);
    // record() would drain the queue, but the report has to be still pending when the cell is
    // deleted.
    WexTesting::key(cell_->shortcutView()->recorderView()->recorder(), Qt::Key_D, Qt::ControlModifier);
    delete cell_;
    drainMain();
    EXPECT_TRUE(reported_.empty());
}

TEST_F(ShortcutCellTest, ACellDeletedWhileItsRecorderHasKeyboardFocusSignalsNothing) {
    // A widget has keyboard focus only in the active window. Without activating the window and
    // waiting for the focus, the deletion would take no focus away and the test would miss its
    // case.
    window_.activateWindow();
    QApplication::setActiveWindow(&window_);
    cell_->setShortcut(entry(kControlD));
    cell_->shortcutView()->setFocused(true);
    auto* recorder = cell_->shortcutView()->recorderView()->recorder();
    ASSERT_TRUE(WexTesting::waitFor([&] { return recorder->hasFocus(); }));
    delete cell_;
    drainMain();
    EXPECT_TRUE(reported_.empty());
}

} // namespace
} // namespace Wexlo
