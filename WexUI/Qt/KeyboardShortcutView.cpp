/*
 * Records one key chord through a child editor that passes its key presses to the view's record()
 * while the view is focused. record() clears, keeps or replaces the combination and then ends
 * recording through setFocused(). Focus runs both ways: setFocused() moves the keyboard focus, and
 * the editor's focus events call setFocused() again. The early return for an unchanged value stops
 * that loop and keeps each signal to one per change.
 */
#include "WexUI/Qt/KeyboardShortcutView.hpp"

#include "WexUI/Qt/KeyCodeTable.hpp"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QVBoxLayout>

namespace WexUI {

// Qt's sequence editor shows the combination; its own recording (up to four
// chords, ended by a timer) is replaced by the single chord of the table.
class ShortcutRecorderEdit : public QKeySequenceEdit {
public:
    explicit ShortcutRecorderEdit(KeyboardShortcutView& owner) : QKeySequenceEdit(&owner), owner_(owner) {
        setObjectName(QStringLiteral("shortcutRecorder"));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Accepted even when nothing is being recorded, so the key does not travel on to the
        // parent widget. The base class is not called, as it would start its own recording.
        event->accept();
        if (owner_.isFocused()) owner_.record(event->key(), event->modifiers());
    }
    void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }
    void focusInEvent(QFocusEvent* event) override {
        QKeySequenceEdit::focusInEvent(event);
        owner_.setFocused(true);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QKeySequenceEdit::focusOutEvent(event);
        owner_.setFocused(false);
    }

private:
    KeyboardShortcutView& owner_;
};

KeyboardShortcutView::KeyboardShortcutView(QWidget* parent) : QWidget(parent), edit_(new ShortcutRecorderEdit(*this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit_);
    // Giving the view focus, by setFocus() or by tabbing, lands on the editor, whose focus event
    // then starts recording.
    setFocusProxy(edit_);
}

// The recorder loses focus while its children go: nobody hears of that.
KeyboardShortcutView::~KeyboardShortcutView() { blockSignals(true); }

QWidget* KeyboardShortcutView::recorder() const { return edit_; }

void KeyboardShortcutView::setShortcut(const std::optional<WexCore::KeyCombination>& shortcut) {
    if (shortcut == shortcut_) return;
    shortcut_ = shortcut;
    showShortcut();
    emit shortcutChanged();
}

void KeyboardShortcutView::setFocused(bool focused) {
    if (focused == focused_) return;
    // Set before the focus moves, because setFocus() and clearFocus() can call back into this
    // method through the editor's focus events.
    focused_ = focused;
    if (focused) {
        edit_->setFocus(Qt::OtherFocusReason);
    } else if (edit_->hasFocus()) {
        edit_->clearFocus();
    }
    emit focusedChanged();
}

void KeyboardShortcutView::record(int key, Qt::KeyboardModifiers modifiers) {
    // Modifiers are not looked at for these two keys, so Ctrl+Backspace clears as well. Neither
    // key can be recorded.
    switch (key) {
    case Qt::Key_Escape:
        setFocused(false);
        return;
    case Qt::Key_Backspace:
        setShortcut(std::nullopt);
        setFocused(false);
        return;
    default:
        break;
    }
    const auto combination = keyCombination(key, modifiers);
    // Recording goes on here. For Ctrl+K the press of Ctrl comes first and has no code; the press
    // of K then carries ControlModifier and is stored.
    if (!combination) return;
    // The new value is in place before recording ends, so a listener to focusedChanged() already
    // reads the new combination.
    setShortcut(combination);
    setFocused(false);
}

void KeyboardShortcutView::showShortcut() {
    edit_->setKeySequence(shortcut_ ? keySequence(*shortcut_) : QKeySequence());
}

} // namespace WexUI
