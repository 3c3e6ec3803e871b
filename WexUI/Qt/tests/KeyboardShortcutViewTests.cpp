// The shortcut recorder: key presses to evdev codes and modifier bits, one
// chord per recording, clearing and cancelling, and keys while unfocused.

#include "WexUI/Qt/KeyCodeTable.hpp"
#include "WexUI/Qt/KeyboardShortcutView.hpp"

#include "testing/ui/UiTestKit.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace WexUI {
namespace {

using WexCore::KeyCombination;

// Key presses are sent to the recorder inside a shown shortcut view, and the tests check the
// stored combination, the signals and whether focus ends. A press counts only while the view is
// focused, so a recording starts with setFocused(true); a recorded chord, Escape or Backspace
// drops that focus again. The last test calls the key table directly, without a widget.
class KeyboardShortcutViewTest : public ::testing::Test {
protected:
    KeyboardShortcutViewTest() {
        window_.resize(200, 40);
        // Qt's parent ownership deletes the view with window_, so the raw pointer is never deleted
        // here.
        view_ = new KeyboardShortcutView(&window_);
        window_.show();
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { WexTesting::key(view_->recorder(), key, modifiers); }

    QWidget window_;
    KeyboardShortcutView* view_;
};

TEST_F(KeyboardShortcutViewTest, AChordBecomesItsEvdevCodeAndModifierBits) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::int64_t code;
        std::uint64_t flags;
    };
    // A code names the key, not the character typed: Shift with ! is the 1 key, code 2, and
    // Backtab is the Tab key, code 15. The keypad modifier has no bit of its own, so PageDown with
    // it expects flags of 0.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, 30, 0},
        {Qt::Key_K, Qt::ControlModifier, 37, KeyCombination::control},
        {Qt::Key_Exclam, Qt::ShiftModifier, 2, KeyCombination::shift},  // Shift+1 as Qt reports it
        {Qt::Key_0, Qt::AltModifier, 11, KeyCombination::option},
        {Qt::Key_F13, Qt::MetaModifier, 183, KeyCombination::command},
        {Qt::Key_F24, Qt::NoModifier, 194, 0},
        {Qt::Key_F11, Qt::NoModifier, 87, 0},
        {Qt::Key_Up, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, 103,
         KeyCombination::modifierMask},
        {Qt::Key_Return, Qt::NoModifier, 28, 0},
        {Qt::Key_Backtab, Qt::ShiftModifier, 15, KeyCombination::shift},
        {Qt::Key_Space, Qt::ControlModifier, 57, KeyCombination::control},
        {Qt::Key_Period, Qt::NoModifier, 52, 0},
        {Qt::Key_Question, Qt::ShiftModifier, 53, KeyCombination::shift},
        {Qt::Key_QuoteLeft, Qt::NoModifier, 41, 0},
        {Qt::Key_PageDown, Qt::KeypadModifier, 109, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The rows share one view, so the previous chord is cleared and the focus that recording
        // ended is given back. The spy comes after both, so it counts the press alone.
        view_->setShortcut(std::nullopt);
        view_->setFocused(true);
        QSignalSpy changes(view_, &KeyboardShortcutView::shortcutChanged);
        press(c.key, c.modifiers);
        EXPECT_EQ(view_->shortcut(), KeyCombination::make(c.code, c.flags));
        EXPECT_EQ(changes.count(), 1);
        EXPECT_FALSE(view_->isFocused());
        // What the recorder shows reads back as the same combination.
        const auto shown = keySequence(*view_->shortcut());
        ASSERT_EQ(shown.count(), 1);
        const auto combined = shown[0];
        // For Shift with !, code 2 shows as the 1 key with shift, and that pair must map back to
        // code 2 just as ! did.
        EXPECT_EQ(keyCombination(combined.key(), combined.keyboardModifiers()), view_->shortcut());
    }
}

TEST_F(KeyboardShortcutViewTest, OnlyTheFirstChordIsKeptAndKeysOutsideTheTableRecordNothing) {
    view_->setFocused(true);
    QSignalSpy changes(view_, &KeyboardShortcutView::shortcutChanged);
    // Neither a key without a code nor a modifier pressed by itself ends the recording, so Control
    // can go down before the key it belongs to.
    press(Qt::Key_VolumeUp);
    press(Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(view_->shortcut(), std::nullopt);
    EXPECT_TRUE(view_->isFocused());

    press(Qt::Key_J, Qt::ControlModifier);
    // The J chord already ended the focus, so this press is dropped: the code stays 36 and the
    // signal count stays 1.
    press(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(view_->shortcut(), KeyCombination::make(36, KeyCombination::control));
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(KeyboardShortcutViewTest, BackspaceClearsEscapeKeepsAndAnUnfocusedRecorderTakesNoKeys) {
    const auto stored = KeyCombination::make(30, KeyCombination::command);
    view_->setShortcut(stored);
    // The view has not been focused yet, so the stored chord must survive this press.
    press(Qt::Key_B);
    EXPECT_EQ(view_->shortcut(), stored);

    QSignalSpy focus(view_, &KeyboardShortcutView::focusedChanged);
    view_->setFocused(true);
    press(Qt::Key_Escape);
    EXPECT_EQ(view_->shortcut(), stored);
    EXPECT_FALSE(view_->isFocused());
    // One signal for gaining focus and one for Escape giving it up.
    EXPECT_EQ(focus.count(), 2);

    view_->setFocused(true);
    press(Qt::Key_Backspace);
    EXPECT_EQ(view_->shortcut(), std::nullopt);
    EXPECT_FALSE(view_->isFocused());
}

TEST(KeyCodeTable, CodesOutsideTheTableShowNothing) {
    EXPECT_EQ(evdevKeyCode(Qt::Key_MediaPlay), std::nullopt);
    EXPECT_EQ(qtKeyForEvdevCode(-1), std::nullopt);
    // make() takes 9999 as it is, so the unknown code shows up only here: the sequence is empty,
    // without even the shift.
    EXPECT_TRUE(keySequence(KeyCombination::make(9999, KeyCombination::shift)).isEmpty());
    // A code shows as its unshifted key.
    EXPECT_EQ(qtKeyForEvdevCode(2), Qt::Key_1);
}

} // namespace
} // namespace WexUI
