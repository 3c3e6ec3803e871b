/*
 * Shows the configured keyboard shortcuts as a table with a recorder cell in each row and a footer
 * to add and remove them. The shortcuts manager holds the truth: adding, recording and removing
 * only send it an updated shortcut, and the table follows when the manager publishes its list
 * again. Those lists are observed from the pane's appearing to its disappearing and are brought
 * onto the pane's thread before a widget is touched. Row numbers link the table, the model and the
 * configured list, so all three must keep the same order. The manager may be null, and the actions
 * then do nothing.
 */
#include "Wexlo/Settings/AutomationSettingsController.hpp"

#include "Wexlo/Controls/EditableListFooterView.hpp"
#include "Wexlo/Controls/KeyboardShortcutTableCellView.hpp"
#include "Wexlo/Controls/RoundedBox.hpp"
#include "Wexlo/Controls/RoundedScrollView.hpp"
#include "Wexlo/Controls/ShortcutViewWrapper.hpp"
#include "Wexlo/Settings/KeyboardShortcutsTableModel.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

#include "WexCore/Preferences/KeyboardShortcutsManager.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace Wexlo {
namespace {

using WexCore::KeyboardShortcut;
using Strings = WexFoundation::LocalizedStrings;

QString qText(const std::string& value) { return QString::fromStdString(value); }

// Room under the table's box.
constexpr int kBoxBottomMargin = 20;
// The wait before a newly added shortcut's row is looked for. It need not be long enough for the
// manager: a row that comes later is caught through pendingSelection_.
constexpr auto kFocusDelay = std::chrono::milliseconds(100);

} // namespace

// The parameter hides the member function of the same name and has been moved from by the time the
// members are set, hence this->environment() here and in the body.
AutomationSettingsController::AutomationSettingsController(std::shared_ptr<const SettingsEnvironment> environment, QWidget* parent)
    : SettingsBaseController(std::move(environment), parent), manager_(this->environment().keyboardShortcuts) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("shortcutsContent"));
    // At least 460 high; the base keeps the pane within the screen's room.
    content->setMinimumHeight(kMinimumContentHeight);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, kBoxBottomMargin);

    unavailableNote_ = new QLabel(qText(WexloStrings::loc_ShortcutsNeedGlobalShortcutsPortal()), content);
    unavailableNote_->setObjectName(QStringLiteral("globalShortcutsUnavailableNote"));
    unavailableNote_->setTextFormat(Qt::PlainText);
    unavailableNote_->setWordWrap(true);
    // Hidden until the check at the end of the constructor answers that global shortcuts are not
    // offered; with no check supplied it stays hidden.
    unavailableNote_->hide();
    column->addWidget(unavailableNote_);

    tableViewContainer_ = new RoundedBox(content);
    tableViewContainer_->setObjectName(QStringLiteral("tableViewContainer"));
    column->addWidget(tableViewContainer_);
    // The scroll view and the footer sit one level inside the box, so both
    // take its corners.
    auto* boxContent = new QWidget(tableViewContainer_);
    auto* boxLayout = new QVBoxLayout(tableViewContainer_);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(boxContent);
    auto* inner = new QVBoxLayout(boxContent);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);

    auto* scroll = new RoundedScrollView(boxContent);
    scroll->setObjectName(QStringLiteral("tableScrollView"));
    tableView_ = new QTableView;
    tableView_->setObjectName(QStringLiteral("tableView"));
    model_ = new KeyboardShortcutsTableModel(tableView_);
    tableView_->setModel(model_);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at most is selected, which selectedRow() and the Remove button count on.
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->setShowGrid(false);
    tableView_->horizontalHeader()->hide();
    tableView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tableView_->verticalHeader()->hide();
    tableView_->verticalHeader()->setDefaultSectionSize(36);
    tableView_->setAccessibleName(qText(Strings::loc_AXKeyboardShortcutsTableTitle()));
    tableView_->setAccessibleDescription(qText(Strings::loc_AXKeyboardShortcutsTableHelp()));
    scroll->setWidget(tableView_);
    inner->addWidget(scroll, 1);
    // The view gets a new selection model whenever a model is set, so this connection has to come
    // after setModel.
    connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateFooterState(); });

    listFooterView_ = new EditableListFooterView(boxContent);
    listFooterView_->setObjectName(QStringLiteral("listFooterView"));
    listFooterView_->editButton()->hide();
    listFooterView_->afterEditButtonSeparator()->hide();
    listFooterView_->editButton()->setEnabled(false);
    const QString addLabel = qText(Strings::loc_AXAddKeyboardShortcutActionLabel());
    listFooterView_->addButton()->setAccessibleName(addLabel);
    listFooterView_->addButton()->setToolTip(addLabel);
    listFooterView_->removeButton()->setToolTip(qText(Strings::locRemoveButtonTitle()));
    // The callbacks die with the footer, which the pane owns.
    listFooterView_->addButtonClicked = [this](ListFooterButton& button) { showAddMenu(button); };
    listFooterView_->removeButtonClicked = [this](ListFooterButton&) { deleteSelectedShortcut(); };
    inner->addWidget(listFooterView_);

    setContentWidget(content);

    // Asking the session bus may block: off the main thread, the answer back on it.
    if (const auto offered = this->environment().globalShortcutsOffered) {
        // One queue serves all panes and outlives them. The task therefore takes its own copy of
        // the function and only weak handles to the pane, which may be closed while the check is
        // still blocked.
        static const platform::dispatch::DispatchQueue checks("Wexlo.GlobalShortcutsCheck");
        checks.async([offered, pane = QPointer<AutomationSettingsController>(this), alive = std::weak_ptr<bool>(alive_)] {
            const bool available = offered();
            // Posted to the application object, not to the pane, as the pane may be gone by now;
            // whether it still exists is tested on the main thread, just before the note is
            // touched.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [pane, alive, available] {
                    if (alive.lock() && pane) pane->unavailableNote_->setVisible(!available);
                },
                Qt::QueuedConnection);
        });
    }
}

// Ends the observations while the table and footer their callbacks use still exist. Callbacks
// holding a weak reference to alive_ find it expired once the members are destroyed.
AutomationSettingsController::~AutomationSettingsController() {
    *alive_ = false;
    shortcutsCancellables_.clear();
}

void AutomationSettingsController::viewWillAppear() {
    SettingsBaseController::viewWillAppear();
    if (!manager_) return;
    // Each list comes at once, then at every change; the manager delivers on
    // the thread of the change, the table is touched on this one only.
    const auto onMain = [this](auto deliver) {
        // Turns a function for the pane's thread into an observer callable from any thread. The
        // list is copied into the posted call, since the reference may not outlast the
        // notification. When the change happens on the pane's own thread, the call runs at once
        // instead of being queued.
        return [this, alive = std::weak_ptr<bool>(alive_), deliver](const std::vector<KeyboardShortcut>& value) {
            QMetaObject::invokeMethod(this, [alive, deliver, value] { if (alive.lock()) deliver(value); });
        };
    };
    using Tracker = WexFoundation::TracksChanges<std::vector<KeyboardShortcut>>;
    const std::vector<Tracker::ObserverOption> atOnce{Tracker::ObserverOption::initialize};
    // A change of the configured list rebuilds the rows; a change of the available list affects
    // only the footer, which asks the manager for the current list itself.
    shortcutsCancellables_.push_back(manager_->configuredShortcutsTracker()->observe(
        atOnce, onMain([this](const std::vector<KeyboardShortcut>& configured) { reloadData(configured); })));
    shortcutsCancellables_.push_back(manager_->availableShortcutsTracker()->observe(
        atOnce, onMain([this](const std::vector<KeyboardShortcut>&) { updateFooterState(); })));
}

// Changes missed while hidden are not lost: viewWillAppear observes anew and receives the current
// lists straight away.
void AutomationSettingsController::viewWillDisappear() {
    SettingsBaseController::viewWillDisappear();
    // A hidden pane does not reload.
    shortcutsCancellables_.clear();
}

// Gives null for a row outside the table and for one that has no cell widget yet, so callers test
// the result.
KeyboardShortcutTableCellView* AutomationSettingsController::shortcutCell(int row) const {
    if (row < 0 || row >= model_->rowCount()) return nullptr;
    return qobject_cast<KeyboardShortcutTableCellView*>(
        tableView_->indexWidget(model_->index(row, KeyboardShortcutsTableModel::shortcut)));
}

// Replaces all rows and their cells, then settles the focus. With three shortcuts of which the
// second and third lack a combination, row 1 gets the focus first; if the pending selection is row
// 2, it is handled afterwards and takes the focus over.
void AutomationSettingsController::reloadData(const std::vector<KeyboardShortcut>& configured) {
    model_->reload(configured);
    for (int row = 0; row < model_->rowCount(); ++row) {
        auto* cell = new KeyboardShortcutTableCellView;
        cell->setObjectName(QStringLiteral("shortcutCell"));
        cell->setShortcut(configured[static_cast<std::size_t>(row)]);
        // The cell leaves the table's model alone and reports to the manager, held weakly so that
        // a cell does not keep it alive.
        cell->shortcutUpdated = [manager = std::weak_ptr(manager_)](const KeyboardShortcut& updated) {
            if (const auto live = manager.lock()) live->addOrUpdate(updated);
        };
        // The view takes ownership of the cell and deletes the one previously set at that index.
        tableView_->setIndexWidget(model_->index(row, KeyboardShortcutsTableModel::shortcut), cell);
    }
    // The first row still waiting for a combination gets the recorder's focus.
    const auto waiting = std::find_if(configured.begin(), configured.end(),
                                      [](const KeyboardShortcut& shortcut) { return !shortcut.hasKeyCombinationSet(); });
    if (waiting != configured.end()) {
        const int row = static_cast<int>(waiting - configured.begin());
        tableView_->scrollTo(model_->index(row, 0));
        if (auto* cell = shortcutCell(row)) cell->shortcutView()->setFocused(true);
    }
    // A pending selection whose row is not in this list is kept for the next reload.
    if (pendingSelection_ && selectAndFocus(*pendingSelection_)) pendingSelection_.reset();
    updateFooterState();
}

// Orders by plain string comparison, so capitals come before small letters: "Zoom" precedes
// "alerts". Equal titles keep the order the manager gave them.
std::vector<KeyboardShortcut> AutomationSettingsController::addMenuOrder(std::vector<KeyboardShortcut> available) {
    std::stable_sort(available.begin(), available.end(),
                     [](const KeyboardShortcut& a, const KeyboardShortcut& b) { return a.title() < b.title(); });
    return available;
}

void AutomationSettingsController::showAddMenu(QWidget& button) {
    if (!manager_) return;
    const auto available = addMenuOrder(manager_->availableShortcuts());
    // The menu is built afresh at each click to match what is available then. The previous one
    // goes by deleteLater, as it may still be handling an event.
    if (addMenu_) addMenu_->deleteLater();
    addMenu_ = new QMenu(qText(Strings::loc_AXAddKeyboardShortcutMenuTitle()), this);
    addMenu_->setObjectName(QStringLiteral("addMenu"));
    for (const auto& shortcut : available) {
        auto* item = addMenu_->addAction(QString::fromStdString(shortcut.title()));
        // The shortcut is captured by value because the list is local and popup() returns before
        // the user picks an item.
        connect(item, &QAction::triggered, this, [this, shortcut] { addShortcut(shortcut); });
    }
    addMenu_->popup(button.mapToGlobal(QPoint(0, 0)));
}

// Stores the shortcut as configured and selects its row later. If the list arrives within 100 ms,
// the delayed call finds the row; if it takes 300 ms, that call finds none and sets
// pendingSelection_, and the reload at 300 ms selects the row.
void AutomationSettingsController::addShortcut(const std::optional<KeyboardShortcut>& represented) {
    if (!represented || !manager_) return;
    auto added = *represented;
    added.isConfigured = true;
    manager_->addOrUpdate(added);
    // The row shows once the manager has republished: select it and focus its recorder then.
    environment().mainQueue.asyncAfter(kFocusDelay, [this, alive = std::weak_ptr<bool>(alive_),
                                                     action = added.actionIdentifier] {
        if (!alive.lock()) return;
        // The writer may still be storing it: then its row is selected when it arrives.
        if (!selectAndFocus(action)) pendingSelection_ = action;
    });
}

// Looks the row up by action identifier, because its position is known only after the reload.
// Returns false when the row is missing, which tells the caller to keep the selection pending.
// Selecting also refreshes the footer through the selectionChanged connection.
bool AutomationSettingsController::selectAndFocus(const std::string& actionIdentifier) {
    const auto& rows = model_->rows();
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const KeyboardShortcut& shortcut) {
        return shortcut.actionIdentifier == actionIdentifier;
    });
    if (found == rows.end()) return false;
    const int row = static_cast<int>(found - rows.begin());
    tableView_->selectionModel()->select(model_->index(row, 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (auto* cell = shortcutCell(row)) cell->shortcutView()->setFocused(true);
    return true;
}

// Gives -1 when nothing is selected.
int AutomationSettingsController::selectedRow() const {
    const auto rows = tableView_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Reads the manager's current list, which may already be shorter than the table. With row 2
// selected and two shortcuts left, the range check gives no shortcut instead of reading past the
// end.
std::optional<KeyboardShortcut> AutomationSettingsController::selectedShortcut() const {
    const int row = selectedRow();
    if (row < 0 || !manager_) return std::nullopt;
    const auto configured = manager_->configuredShortcuts();
    if (row >= static_cast<int>(configured.size())) return std::nullopt;
    return configured[static_cast<std::size_t>(row)];
}

// Add needs something left to add, Remove a selected row. Remove's label names the selected
// shortcut, or falls back to the plain title when there is none, so it must be refreshed after
// each reload as well as each selection change.
void AutomationSettingsController::updateFooterState() {
    listFooterView_->addButton()->setEnabled(manager_ && !manager_->availableShortcuts().empty());
    listFooterView_->removeButton()->setEnabled(selectedRow() >= 0);
    QString label = qText(Strings::locRemoveButtonTitle());
    if (const auto selected = selectedShortcut()) {
        label = qText(WexFoundation::FormatString::format(Strings::loc_AXDeleteKeyboardShortcutActionLabelFormat(), selected->title()));
    }
    listFooterView_->removeButton()->setAccessibleName(label);
    listFooterView_->removeButton()->setToolTip(label);
}

// Nothing is erased here: the manager gets a replacement with the same key, action identifier and
// support flag, marked as not configured. The row goes when the manager publishes a list without
// it.
void AutomationSettingsController::deleteSelectedShortcut() {
    const auto selected = selectedShortcut();
    if (!selected || !manager_) return;
    KeyboardShortcut removed(selected->key, selected->actionIdentifier, std::nullopt, selected->isSupported);
    removed.isConfigured = false;
    manager_->addOrUpdate(removed);
}

// Does nothing when the environment supplies no help function.
void AutomationSettingsController::openShortcutsHelp(QObject* sender) {
    if (environment().openShortcutsHelp) environment().openShortcutsHelp(sender);
}

} // namespace Wexlo
