#pragma once

// A keyboard-shortcut recorder: shows a key combination and, while focused,
// records the next one typed.
//
// GUARANTEES
// - Keys reach the recorder only while it is focused (setFocused(true), or
//   keyboard focus); nothing it sees is logged.
// - The first chord of a table key (KeyCodeTable.hpp) with its modifiers
//   becomes the combination, and recording ends: later keys record nothing.
//   Backspace clears the combination; Escape ends recording and keeps it; a
//   key outside the table (or a lone modifier) records nothing.
// - shortcutChanged() follows every change of the combination, focusedChanged()
//   every change of isFocused(), whoever made it; setting the current value
//   again signals nothing.
//
//   auto* recorder = new KeyboardShortcutView(parent);
//   recorder->setShortcut(stored);
//   connect(recorder, &KeyboardShortcutView::shortcutChanged, [&] { store(recorder->shortcut()); });
//   recorder->setFocused(true);

#include "WexCore/Preferences/KeyCombination.hpp"

#include <QWidget>

#include <optional>

namespace WexUI {

class ShortcutRecorderEdit;

class KeyboardShortcutView : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardShortcutView(QWidget* parent = nullptr);
    ~KeyboardShortcutView() override;

    std::optional<WexCore::KeyCombination> shortcut() const { return shortcut_; }
    void setShortcut(const std::optional<WexCore::KeyCombination>& shortcut);

    bool isFocused() const { return focused_; }
    // True gives the recorder keyboard focus and starts recording; false ends it.
    void setFocused(bool focused);

    // The line that shows the combination and takes the keys.
    QWidget* recorder() const;

signals:
    void shortcutChanged();
    void focusedChanged();

private:
    friend class ShortcutRecorderEdit;
    void record(int key, Qt::KeyboardModifiers modifiers);
    void showShortcut();

    ShortcutRecorderEdit* edit_;
    std::optional<WexCore::KeyCombination> shortcut_;
    bool focused_ = false;
};

} // namespace WexUI
