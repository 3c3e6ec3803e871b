#pragma once
// The "shortcuts" pane's view: a table of the configured keyboard shortcuts,
// each row's combination recorded in its cell, and a footer that adds an
// action (from a menu of those not yet configured) or removes the selected
// row. What it shows and what a press stores are the pane's Qt-free model's
// (KeyboardShortcutsPaneModel); the view binds it.
//
// GUARANTEES
// - The pane stores nothing itself: every change goes through the manager's
//   addOrUpdate, and the table follows the manager's republished lists.
//   Adding appends no row by itself; the row appears when the manager
//   republishes, and 0.1 s later (main queue) it is selected and its
//   recorder focused.
// - While shown the pane follows both lists (each delivered at once on
//   showing); hidden, it follows neither and does not reload.
// - Add is enabled exactly while some action can still be added, remove
//   while a row is selected; remove's label and tool tip name the selected
//   action ("Delete %@ keyboard shortcut"), else "Remove".
// - The table's box ends 20 points above the pane's bottom; the pane is at
//   least 460 high.
// - Where the options can tell (globalShortcutsOffered, asked off the
//   main thread when the pane is made) and the desktop offers no global
//   shortcuts, a note above the table says that shortcuts need a desktop
//   that offers them; otherwise there is no note.
//
//   auto* pane = new AutomationSettingsController(base, {.keyboardShortcuts = manager});

#include "Wexlo/Settings/SettingsBaseController.hpp"

#include "WexCore/Preferences/KeyboardShortcut.hpp"

#include "WexBase/Cancellable.hpp"

#include <QMenu>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QTableView;

namespace WexCore {
class KeyboardShortcutsManager;
}

namespace Wexlo {

class EditableListFooterView;
class KeyboardShortcutTableCellView;
class KeyboardShortcutsPaneModel;
class KeyboardShortcutsTableModel;
class RoundedBox;

class AutomationSettingsController : public SettingsBaseController {
    Q_OBJECT
public:
    struct Options {
        // The keyboard shortcuts' manager; none: an empty pane.
        std::shared_ptr<WexCore::KeyboardShortcutsManager> keyboardShortcuts{};
        // The application's keyboard-shortcuts help; none: nothing.
        std::function<void(QObject* sender)> openShortcutsHelp{};
        // Whether the desktop offers global shortcuts; may block, asked off
        // the main thread. Empty: not asked.
        std::function<bool()> globalShortcutsOffered{};
    };

    AutomationSettingsController(SettingsPaneBaseOptions pane, Options options, QWidget* parent = nullptr);
    ~AutomationSettingsController() override;

    RoundedBox* tableViewContainer() const { return tableViewContainer_; }
    QTableView* tableView() const { return tableView_; }
    // The note shown when the desktop offers no global shortcuts.
    QLabel* unavailableNote() const { return unavailableNote_; }
    EditableListFooterView* listFooterView() const { return listFooterView_; }
    // The shortcut cell of a row; nullptr outside the table.
    KeyboardShortcutTableCellView* shortcutCell(int row) const;
    // The add menu shown last (kept until the next one).
    QMenu* addMenu() const { return addMenu_; }

    // The add menu's entries: sorted by title with a plain comparison,
    // equal titles in the given order.
    static std::vector<WexCore::KeyboardShortcut> addMenuOrder(std::vector<WexCore::KeyboardShortcut> available);
    // The footer's add button: a menu of the actions that can be added, at the button.
    void showAddMenu(QWidget& button);
    // Adds the menu item's shortcut as configured; none does nothing.
    void addShortcut(const std::optional<WexCore::KeyboardShortcut>& represented);
    // Removes the selected row's shortcut (configured off, no combination).
    void deleteSelectedShortcut();
    // The application's keyboard-shortcuts help.
    void openShortcutsHelp(QObject* sender);

protected:
    void viewWillAppear() override;
    void viewWillDisappear() override;

private:
    void reloadData(const std::vector<WexCore::KeyboardShortcut>& configured);
    void updateFooterState();
    std::optional<std::size_t> selectedRow() const;
    // Selects the row and focuses its recorder.
    void selectAndFocus(std::size_t row);

    Options options_;
    std::shared_ptr<KeyboardShortcutsPaneModel> paneModel_;
    std::vector<WexBase::Cancellable> bindings_;
    RoundedBox* tableViewContainer_ = nullptr;
    QTableView* tableView_ = nullptr;
    KeyboardShortcutsTableModel* model_ = nullptr;
    QLabel* unavailableNote_ = nullptr;
    EditableListFooterView* listFooterView_ = nullptr;
    QPointer<QMenu> addMenu_;
};

} // namespace Wexlo
