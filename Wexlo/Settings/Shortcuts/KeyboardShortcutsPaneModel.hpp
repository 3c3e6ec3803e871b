#pragma once
// The shortcuts pane's state and decisions, without Qt: the configured rows it
// shows, whether an action can be added, what add, remove and a recorded
// combination store, which row is selected after an add, the remove button's
// label, and whether the desktop offers global shortcuts.
//
// GUARANTEES
// - The model lives on one thread (the main queue's): every publisher
//   delivers there. The manager's lists, changed on whichever thread stores
//   them, come there through `deliver`, which runs a call at once when
//   already there.
// - The model stores nothing itself: add, remove and update go through the
//   manager's addOrUpdate (the preference writer stores off the caller's
//   thread), and rows() follows the manager's republished list.
// - Between appear() and disappear() rows() and canAddChanges() deliver both
//   lists at once, then at every change; otherwise nothing.
// - After add(), `focusDelay` later on `mainQueue` the added action's row is
//   published on selections() if rows() has delivered it; else it is
//   published when the row arrives.
// - With globalShortcutsOffered, the model asks it once, on `background`
//   (it may block); globalShortcutsAvailable() holds the answer, none until then.
// - Callbacks scheduled by the model hold it weakly: after its end they do nothing.
// - Actions this desktop has no counterpart for ("ToggleTrueTone": no
//   display here adapts its colours to the room) are never offered to add; a
//   stored one still shows in its row, so that it can be removed.
//
//   auto model = KeyboardShortcutsPaneModel::make({.manager = manager, .mainQueue = main, .deliver = hop, ...});
//   auto rows = model->rows().sink([&](const auto& configured) { table.reload(configured); });
//   model->appear();
#include "WexCore/Preferences/KeyboardShortcut.hpp"

#include "WexFoundation/Concurrency/Published.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Cancellable.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexCore {
class KeyboardShortcutsManager;
}

namespace Wexlo {

class KeyboardShortcutsPaneModel : public std::enable_shared_from_this<KeyboardShortcutsPaneModel> {
public:
    using Shortcuts = std::vector<WexCore::KeyboardShortcut>;

    struct Environment {
        // The shortcuts' manager; none: an empty pane that adds nothing.
        std::shared_ptr<WexCore::KeyboardShortcutsManager> manager;
        // The model's thread; the moment after an add is measured on its clock.
        platform::dispatch::DispatchQueue mainQueue;
        // Runs a call on the model's thread: at once when called there, else later.
        std::function<void(std::function<void()>)> deliver;
        // Whether the desktop offers global shortcuts; may block. Empty: not asked.
        std::function<bool()> globalShortcutsOffered;
        // Where globalShortcutsOffered is asked.
        platform::dispatch::DispatchQueue background;
    };
    // How long after an add its row is selected.
    static constexpr std::chrono::milliseconds focusDelay{100};

    static std::shared_ptr<KeyboardShortcutsPaneModel> make(Environment environment);

    // Follows the manager's lists (each delivered at once), until disappear().
    void appear();
    void disappear();

    // The configured shortcuts, as the table shows them.
    WexFoundation::Publisher<Shortcuts> rows() const { return rows_.publisher(); }
    // canAdd() each time the list of addable actions changes.
    WexFoundation::Publisher<bool> canAddChanges() const { return canAddChanges_.publisher(); }
    // A row to select and whose recorder to focus (an action just added).
    WexFoundation::Publisher<std::size_t> selections() const { return selections_.publisher(); }
    // The desktop's answer; none before it (or when nobody asks).
    WexFoundation::Publisher<std::optional<bool>> globalShortcutsAvailable() const { return globalShortcuts_.publisher(); }

    // Whether some action can still be added.
    bool canAdd() const;
    // Whether the add menu offers the action (it has a counterpart here).
    static bool isOffered(const WexCore::KeyboardShortcut& shortcut);
    // The add menu's entries: the manager's addable actions that are offered, in addMenuOrder().
    Shortcuts addMenuEntries() const;
    // Sorted by title with a plain comparison, equal titles in the given order.
    static Shortcuts addMenuOrder(Shortcuts available);
    // The configured shortcut at a row of the table (the manager's list now); none outside it.
    std::optional<WexCore::KeyboardShortcut> shortcutAt(std::optional<std::size_t> row) const;
    // The remove button's label and tool tip: "Delete %@ keyboard shortcut"
    // with the selected row's title, else "Remove".
    std::string removeLabel(std::optional<std::size_t> selectedRow) const;
    // The first row still waiting for a combination (its recorder gets the focus).
    static std::optional<std::size_t> firstRowWaitingForCombination(const Shortcuts& rows);

    // Stores the menu item's shortcut as configured; none does nothing.
    void add(const std::optional<WexCore::KeyboardShortcut>& represented);
    // Stores the row's shortcut as not configured, without a combination; none does nothing.
    void remove(std::optional<std::size_t> selectedRow);
    // Stores a combination recorded in a row.
    void update(const WexCore::KeyboardShortcut& recorded);

private:
    explicit KeyboardShortcutsPaneModel(Environment environment) : environment_(std::move(environment)) {}
    void askGlobalShortcuts();
    void rowsDidChange(const Shortcuts& configured);
    // Publishes the action's row; false when rows() has not shown it.
    bool select(const std::string& actionIdentifier);

    const Environment environment_;
    // Touched on the model's thread only.
    Shortcuts shown_;
    std::optional<std::string> pendingSelection_;
    std::vector<WexBase::Cancellable> following_;

    const WexFoundation::Subject<Shortcuts> rows_;
    const WexFoundation::Subject<bool> canAddChanges_;
    const WexFoundation::Subject<std::size_t> selections_;
    WexFoundation::Published<std::optional<bool>> globalShortcuts_;
};

} // namespace Wexlo
