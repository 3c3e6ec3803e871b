#pragma once

// The table cell that shows one keyboard shortcut and records a new
// combination for it through its ShortcutViewWrapper.
//
// GUARANTEES
// - setShortcut() with an entry shows the entry's combination (or none) in
//   the recorder; no entry leaves the recorder as it is.
// - While the cell has a parent, each combination the recorder takes
//   reaches shortcutUpdated, later on the main queue, as a copy of the
//   entry with only the combination replaced. Values the cell itself pushes
//   into the recorder, and any value while it holds no entry, are not
//   reported. A cell without a parent (taken out of its table) reports nothing.
// - The report is posted, so the host may rebuild its table (and delete this
//   cell) from shortcutUpdated; a cell gone by then reports nothing.
//
//   auto* cell = new KeyboardShortcutTableCellView;
//   cell->setShortcut(entry);
//   cell->shortcutUpdated = [manager](const KeyboardShortcut& updated) { manager->addOrUpdate(updated); };
//   table->setIndexWidget(index, cell);

#include "WexCore/Preferences/KeyboardShortcut.hpp"

#include <QMetaObject>
#include <QWidget>

#include <functional>
#include <optional>

namespace Wexlo {

class ShortcutViewWrapper;

class KeyboardShortcutTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardShortcutTableCellView(QWidget* parent = nullptr);

    const std::optional<WexCore::KeyboardShortcut>& shortcut() const { return shortcut_; }
    void setShortcut(std::optional<WexCore::KeyboardShortcut> shortcut);

    std::function<void(const WexCore::KeyboardShortcut&)> shortcutUpdated = [](const WexCore::KeyboardShortcut&) {};

    // The area holding the recorder; the cell makes one, a host may give another.
    QWidget* shortcutContainerView() const { return shortcutContainerView_; }
    void setShortcutContainerView(QWidget* container);

    ShortcutViewWrapper* shortcutView();
    bool isUpdatingUI() const { return isUpdatingUI_; }
    bool isSubscribed() const { return static_cast<bool>(subscription_); }

protected:
    bool event(QEvent* event) override;

private:
    void subscribe();
    void recorded();

    std::optional<WexCore::KeyboardShortcut> shortcut_;
    QWidget* shortcutContainerView_ = nullptr;
    ShortcutViewWrapper* shortcutView_ = nullptr;
    bool isUpdatingUI_ = false;
    QMetaObject::Connection subscription_;
};

} // namespace Wexlo
