#pragma once

// Carries a key combination between a table cell and the recorder
// (WexUI::KeyboardShortcutView) it holds, both ways: what the recorder
// records shows in `shortcut`, and what is written to `shortcut` or
// `isFocused` shows in the recorder.
//
// GUARANTEES
// - shortcutChanged() / focusedChanged() follow every change, whoever made
//   it (a write of the current value signals nothing).
// - At start: no combination, not focused.
//
//   auto* wrapper = new ShortcutViewWrapper(container);
//   wrapper->setShortcut(combination);
//   wrapper->setFocused(true);   // the recorder takes the next chord

#include "WexCore/Preferences/KeyCombination.hpp"

#include <QWidget>

#include <optional>

namespace WexUI {
class KeyboardShortcutView;
}

namespace Wexlo {

class ShortcutViewWrapper : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutViewWrapper(QWidget* parent = nullptr);
    ~ShortcutViewWrapper() override;

    std::optional<WexCore::KeyCombination> shortcut() const;
    void setShortcut(const std::optional<WexCore::KeyCombination>& shortcut);
    bool isFocused() const;
    void setFocused(bool focused);

    WexUI::KeyboardShortcutView* recorderView() const { return recorder_; }

signals:
    void shortcutChanged();
    void focusedChanged();

private:
    WexUI::KeyboardShortcutView* recorder_;
};

} // namespace Wexlo
