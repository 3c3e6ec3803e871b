/*
 * Builds the shortcuts pane's note, table and footer and joins them to a
 * KeyboardShortcutsPaneModel, which makes the decisions. Configured shortcuts arrive from the
 * model in reloadData(), which refills the table and gives each row a recorder cell. Adding,
 * removing and recording go back to the model and show in the table only when it publishes the
 * resulting list. Appearing and disappearing start and stop that flow, while the bindings
 * themselves last from the constructor to the destructor.
 */
#include "Wexlo/Settings/Shortcuts/Qt/AutomationSettingsController.hpp"

#include "Wexlo/Controls/EditableListFooterView.hpp"
#include "Wexlo/Controls/KeyboardShortcutTableCellView.hpp"
#include "Wexlo/Controls/RoundedBox.hpp"
#include "Wexlo/Controls/RoundedScrollView.hpp"
#include "Wexlo/Controls/ShortcutViewWrapper.hpp"
#include "Wexlo/Settings/Shortcuts/KeyboardShortcutsPaneModel.hpp"
#include "Wexlo/Settings/Shortcuts/Qt/KeyboardShortcutsTableModel.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

namespace Wexlo {
namespace {

using WexCore::KeyboardShortcut;
using Strings = WexFoundation::LocalizedStrings;

QString qText(const std::string& value) { return QString::fromStdString(value); }

// Room under the table's box.
constexpr int kBoxBottomMargin = 20;

// Brings a call to the application's thread: at once when already there.
void onApplicationThread(std::function<void()> call) {
    // Without an application object there is no thread to hop to, so the call runs where it is.
    auto* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread()) {
        call();
        return;
    }
    // Queued, so the calling thread does not wait; the call runs when the application's event loop
    // reaches it.
    QMetaObject::invokeMethod(application, std::move(call), Qt::QueuedConnection);
}

} // namespace

// The main queue is read through paneOptions() because `pane` has already been moved into the base
// when the model is made; options_ likewise has to be initialised before paneModel_. The body
// creates the widgets first and binds the model last, since the bindings' callbacks use the table,
// the footer and the note.
AutomationSettingsController::AutomationSettingsController(SettingsPaneBaseOptions pane, Options options, QWidget* parent)
    : SettingsBaseController(std::move(pane), parent), options_(std::move(options)),
      paneModel_(KeyboardShortcutsPaneModel::make({.manager = options_.keyboardShortcuts,
                                                   .mainQueue = paneOptions().mainQueue,
                                                   .deliver = onApplicationThread,
                                                   .globalShortcutsOffered = options_.globalShortcutsOffered,
                                                   // The desktop's answer is asked on the pane's own queue: it may block.
                                                   .background = platform::dispatch::DispatchQueue("Wexlo.GlobalShortcutsCheck")})) {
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
    // An explicit hide keeps the note hidden when its parent is shown, until the desktop's answer
    // arrives.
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
    // The table view is the parent, so the rows' model ends with it.
    model_ = new KeyboardShortcutsTableModel(tableView_);
    tableView_->setModel(model_);
    // Selecting whole rows is what selectedRow() relies on: selectedRows() lists only rows
    // selected in every column. Single selection makes its first entry the only one.
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view opens no editors of its own; combinations are recorded in the cell widgets that
    // reloadData() installs.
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
    // This has to follow setModel(), which gives the view a new selection model; a connection made
    // earlier would not watch it.
    connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateFooterState(); });

    listFooterView_ = new EditableListFooterView(boxContent);
    listFooterView_->setObjectName(QStringLiteral("listFooterView"));
    // This list has no edit action, so the button goes together with the separator that follows
    // it.
    listFooterView_->editButton()->hide();
    listFooterView_->afterEditButtonSeparator()->hide();
    listFooterView_->editButton()->setEnabled(false);
    const QString addLabel = qText(Strings::loc_AXAddKeyboardShortcutActionLabel());
    listFooterView_->addButton()->setAccessibleName(addLabel);
    listFooterView_->addButton()->setToolTip(addLabel);
    // A starting text only: updateFooterState() replaces it with the label for the current
    // selection.
    listFooterView_->removeButton()->setToolTip(qText(Strings::locRemoveButtonTitle()));
    // The callbacks die with the footer, which the pane owns.
    listFooterView_->addButtonClicked = [this](ListFooterButton& button) { showAddMenu(button); };
    listFooterView_->removeButtonClicked = [this](ListFooterButton&) { deleteSelectedShortcut(); };
    inner->addWidget(listFooterView_);

    setContentWidget(content);

    // The model publishes on this thread; the bindings end with the pane.
    bindings_.push_back(paneModel_->rows().sink([this](const std::vector<KeyboardShortcut>& configured) { reloadData(configured); }));
    bindings_.push_back(paneModel_->canAddChanges().sink([this](const bool&) { updateFooterState(); }));
    bindings_.push_back(paneModel_->selections().sink([this](const std::size_t& row) { selectAndFocus(row); }));
    // No value means the desktop has not answered, and the note stays as it is. An answer of false
    // shows it, true hides it.
    bindings_.push_back(paneModel_->globalShortcutsAvailable().sink([this](const std::optional<bool>& available) {
        if (available) unavailableNote_->setVisible(!*available);
    }));
}

AutomationSettingsController::~AutomationSettingsController() {
    // The bindings go first, so nothing the model publishes reaches a pane being torn down. Calls
    // the model has scheduled hold it weakly and lapse once it is released.
    bindings_.clear();
    paneModel_.reset();
}

void AutomationSettingsController::viewWillAppear() {
    SettingsBaseController::viewWillAppear();
    // Both lists are delivered on appearing, so changes stored while the pane was hidden show now.
    paneModel_->appear();
}

void AutomationSettingsController::viewWillDisappear() {
    SettingsBaseController::viewWillDisappear();
    // A hidden pane does not reload.
    paneModel_->disappear();
}

KeyboardShortcutTableCellView* AutomationSettingsController::shortcutCell(int row) const {
    // Callers must expect null: for a row outside the table, and also for a row whose cell widget
    // is not installed or is of another type.
    if (row < 0 || row >= model_->rowCount()) return nullptr;
    return qobject_cast<KeyboardShortcutTableCellView*>(
        tableView_->indexWidget(model_->index(row, KeyboardShortcutsTableModel::shortcut)));
}

void AutomationSettingsController::reloadData(const std::vector<KeyboardShortcut>& configured) {
    model_->reload(configured);
    // The loop takes its count from the table but reads `configured` by the same index, so the
    // table must hold one row for each shortcut it was just given, in the same order.
    for (int row = 0; row < model_->rowCount(); ++row) {
        auto* cell = new KeyboardShortcutTableCellView;
        cell->setObjectName(QStringLiteral("shortcutCell"));
        cell->setShortcut(configured[static_cast<std::size_t>(row)]);
        // The cell holds the model weakly: it does not prolong the model's life, and a combination
        // recorded after the model's end is dropped.
        cell->shortcutUpdated = [model = std::weak_ptr(paneModel_)](const KeyboardShortcut& updated) {
            if (const auto live = model.lock()) live->update(updated);
        };
        // The view takes ownership of the cell and deletes the widget it replaces at that index.
        tableView_->setIndexWidget(model_->index(row, KeyboardShortcutsTableModel::shortcut), cell);
    }
    // The first row still waiting for a combination gets the recorder's focus.
    if (const auto waiting = KeyboardShortcutsPaneModel::firstRowWaitingForCombination(configured)) {
        const int row = static_cast<int>(*waiting);
        tableView_->scrollTo(model_->index(row, 0));
        if (auto* cell = shortcutCell(row)) cell->shortcutView()->setFocused(true);
    }
    // Refilling the table can drop the selection without a selectionChanged signal, so the footer
    // is refreshed here as well.
    updateFooterState();
}

std::vector<KeyboardShortcut> AutomationSettingsController::addMenuOrder(std::vector<KeyboardShortcut> available) {
    return KeyboardShortcutsPaneModel::addMenuOrder(std::move(available));
}

void AutomationSettingsController::showAddMenu(QWidget& button) {
    if (!options_.keyboardShortcuts) return;
    const auto available = paneModel_->addMenuEntries();
    // Deleted later and not at once, because an action of the old menu may still be running.
    if (addMenu_) addMenu_->deleteLater();
    addMenu_ = new QMenu(qText(Strings::loc_AXAddKeyboardShortcutMenuTitle()), this);
    addMenu_->setObjectName(QStringLiteral("addMenu"));
    for (const auto& shortcut : available) {
        auto* item = addMenu_->addAction(QString::fromStdString(shortcut.title()));
        // Each action keeps its own copy of the shortcut, since `available` ends with this method
        // while the menu stays open.
        connect(item, &QAction::triggered, this, [this, shortcut] { addShortcut(shortcut); });
    }
    // popup() returns at once, unlike exec(), so the menu belongs to the pane and not to this
    // call. It opens with its corner at the button's top left.
    addMenu_->popup(button.mapToGlobal(QPoint(0, 0)));
}

void AutomationSettingsController::addShortcut(const std::optional<KeyboardShortcut>& represented) {
    // The table is not touched here; the new row comes through rows(), and its selection through
    // selections().
    paneModel_->add(represented);
}

void AutomationSettingsController::selectAndFocus(std::size_t row) {
    if (row >= static_cast<std::size_t>(model_->rowCount())) return;
    const int index = static_cast<int>(row);
    // The Rows flag widens the index in column 0 to the whole row, which selectedRow() needs in
    // order to see it; ClearAndSelect drops the earlier selection.
    tableView_->selectionModel()->select(model_->index(index, 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // With the recorder focused, the user can type the new action's combination straight away.
    if (auto* cell = shortcutCell(index)) cell->shortcutView()->setFocused(true);
}

std::optional<std::size_t> AutomationSettingsController::selectedRow() const {
    const auto rows = tableView_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    return static_cast<std::size_t>(rows.first().row());
}

// Everything is worked out again from the model and the current selection, so this can follow any
// change in either. With a row titled "Mute" selected, the remove button reads "Delete Mute
// keyboard shortcut".
void AutomationSettingsController::updateFooterState() {
    listFooterView_->addButton()->setEnabled(paneModel_->canAdd());
    listFooterView_->removeButton()->setEnabled(selectedRow().has_value());
    const QString label = qText(paneModel_->removeLabel(selectedRow()));
    listFooterView_->removeButton()->setAccessibleName(label);
    listFooterView_->removeButton()->setToolTip(label);
}

// Without a selection the model receives none and stores nothing. Otherwise the row stays until
// the model publishes a list without it.
void AutomationSettingsController::deleteSelectedShortcut() { paneModel_->remove(selectedRow()); }

void AutomationSettingsController::openShortcutsHelp(QObject* sender) {
    // The callback is optional; without it the request does nothing.
    if (options_.openShortcutsHelp) options_.openShortcutsHelp(sender);
}

} // namespace Wexlo
