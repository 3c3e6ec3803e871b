/*
 * Turns the manager's shortcut lists into table rows, add-menu entries and selections, and sends
 * edits back to the manager instead of changing the rows itself. appear() subscribes to both
 * lists, and each value crosses to the model's thread before it is used. A configured list then
 * passes through rowsDidChange(), which keeps a copy for finding rows, publishes it and settles a
 * selection left waiting by add(). Menu entries and row lookups read the manager's current lists
 * instead of that copy.
 */
#include "Wexlo/Settings/Shortcuts/KeyboardShortcutsPaneModel.hpp"

#include "WexCore/Preferences/ActionIdentifiers.hpp"
#include "WexCore/Preferences/KeyboardShortcutsManager.hpp"

#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <algorithm>

namespace Wexlo {

using WexCore::KeyboardShortcut;
using Strings = WexFoundation::LocalizedStrings;

std::shared_ptr<KeyboardShortcutsPaneModel> KeyboardShortcutsPaneModel::make(Environment environment) {
    std::shared_ptr<KeyboardShortcutsPaneModel> model(new KeyboardShortcutsPaneModel(std::move(environment)));
    // Asked here and not in the constructor, because weak_from_this() is empty until a shared
    // pointer owns the model.
    model->askGlobalShortcuts();
    return model;
}

void KeyboardShortcutsPaneModel::askGlobalShortcuts() {
    const auto offered = environment_.globalShortcutsOffered;
    if (!offered) return;
    // The queued call carries copies of both functions, so it needs nothing from the model while
    // it blocks. The weak pointer is locked only inside deliver, which keeps every touch of the
    // model on its own thread.
    environment_.background.async([offered, deliver = environment_.deliver, weak = weak_from_this()] {
        const bool available = offered();
        deliver([weak, available] {
            if (const auto self = weak.lock()) self->globalShortcuts_.set(available);
        });
    });
}

void KeyboardShortcutsPaneModel::appear() {
    const auto& manager = environment_.manager;
    if (!manager) return;
    // The manager delivers on the thread of the change; the model takes it on its own.
    const auto onModelThread = [this](std::function<void(KeyboardShortcutsPaneModel&, const Shortcuts&)> take) {
        // The value is copied into the inner call, since deliver may run it after the observer's
        // reference has ended.
        return [deliver = environment_.deliver, weak = weak_from_this(), take](const Shortcuts& value) {
            deliver([weak, take, value] {
                if (const auto self = weak.lock()) take(*self, value);
            });
        };
    };
    using Tracker = WexFoundation::TracksChanges<Shortcuts>;
    const std::vector<Tracker::ObserverOption> atOnce{Tracker::ObserverOption::initialize};
    following_.push_back(manager->configuredShortcutsTracker()->observe(
        atOnce, onModelThread([](KeyboardShortcutsPaneModel& self, const Shortcuts& configured) { self.rowsDidChange(configured); })));
    // The delivered list is only a signal: canAdd() reads the manager's list again and filters it,
    // so a list holding nothing but ToggleTrueTone publishes false.
    following_.push_back(manager->availableShortcutsTracker()->observe(
        atOnce, onModelThread([](KeyboardShortcutsPaneModel& self, const Shortcuts&) { self.canAddChanges_.send(self.canAdd()); })));
}

// A pending selection survives this and is tried again when the next appear() delivers the rows.
void KeyboardShortcutsPaneModel::disappear() { following_.clear(); }

void KeyboardShortcutsPaneModel::rowsDidChange(const Shortcuts& configured) {
    // The order matters: select() searches shown_, and subscribers need the new rows before an
    // index into them arrives. The pending identifier is dropped only once its row is found, so
    // lists without it leave it waiting.
    shown_ = configured;
    rows_.send(configured);
    if (pendingSelection_ && select(*pendingSelection_)) pendingSelection_.reset();
}

bool KeyboardShortcutsPaneModel::select(const std::string& actionIdentifier) {
    const auto found = std::find_if(shown_.begin(), shown_.end(), [&](const KeyboardShortcut& shortcut) {
        return shortcut.actionIdentifier == actionIdentifier;
    });
    if (found == shown_.end()) return false;
    // The position in shown_ is the table's row: with actions A, B and C shown, selecting C
    // publishes 2.
    selections_.send(static_cast<std::size_t>(found - shown_.begin()));
    return true;
}

bool KeyboardShortcutsPaneModel::canAdd() const { return !addMenuEntries().empty(); }

bool KeyboardShortcutsPaneModel::isOffered(const KeyboardShortcut& shortcut) {
    return shortcut.actionIdentifier != WexCore::ActionIdentifier::toggleTrueTone;
}

KeyboardShortcutsPaneModel::Shortcuts KeyboardShortcutsPaneModel::addMenuEntries() const {
    if (!environment_.manager) return {};
    auto available = environment_.manager->availableShortcuts();
    std::erase_if(available, [](const KeyboardShortcut& shortcut) { return !isOffered(shortcut); });
    return addMenuOrder(std::move(available));
}

KeyboardShortcutsPaneModel::Shortcuts KeyboardShortcutsPaneModel::addMenuOrder(Shortcuts available) {
    // The comparison is case-sensitive, so "Zoom" comes before "airplay".
    std::stable_sort(available.begin(), available.end(),
                     [](const KeyboardShortcut& a, const KeyboardShortcut& b) { return a.title() < b.title(); });
    return available;
}

std::optional<KeyboardShortcut> KeyboardShortcutsPaneModel::shortcutAt(std::optional<std::size_t> row) const {
    if (!row || !environment_.manager) return std::nullopt;
    const auto configured = environment_.manager->configuredShortcuts();
    // Rows count from zero: with three configured shortcuts, row 2 is the last and row 3 gives
    // none.
    if (*row >= configured.size()) return std::nullopt;
    return configured[*row];
}

std::string KeyboardShortcutsPaneModel::removeLabel(std::optional<std::size_t> selectedRow) const {
    if (const auto selected = shortcutAt(selectedRow)) {
        return WexFoundation::FormatString::format(Strings::loc_AXDeleteKeyboardShortcutActionLabelFormat(), selected->title());
    }
    return Strings::locRemoveButtonTitle();
}

std::optional<std::size_t> KeyboardShortcutsPaneModel::firstRowWaitingForCombination(const Shortcuts& rows) {
    const auto waiting = std::find_if(rows.begin(), rows.end(),
                                      [](const KeyboardShortcut& shortcut) { return !shortcut.hasKeyCombinationSet(); });
    if (waiting == rows.end()) return std::nullopt;
    return static_cast<std::size_t>(waiting - rows.begin());
}

void KeyboardShortcutsPaneModel::add(const std::optional<KeyboardShortcut>& represented) {
    if (!represented || !environment_.manager) return;
    // A copy is marked as configured; the caller's shortcut keeps its flag.
    auto added = *represented;
    added.isConfigured = true;
    environment_.manager->addOrUpdate(added);
    // The row shows once the manager has republished: selected a moment later,
    // or when it arrives if the writer is still storing it then.
    environment_.mainQueue.asyncAfter(focusDelay, [weak = weak_from_this(), action = added.actionIdentifier] {
        const auto self = weak.lock();
        if (self && !self->select(action)) self->pendingSelection_ = action;
    });
}

void KeyboardShortcutsPaneModel::remove(std::optional<std::size_t> selectedRow) {
    const auto selected = shortcutAt(selectedRow);
    if (!selected) return;
    // A removal is stored as an update: the same key and action, with no combination and marked as
    // not configured.
    KeyboardShortcut removed(selected->key, selected->actionIdentifier, std::nullopt, selected->isSupported);
    removed.isConfigured = false;
    // No check for the manager is needed here, since shortcutAt() gives none without one.
    environment_.manager->addOrUpdate(removed);
}

void KeyboardShortcutsPaneModel::update(const KeyboardShortcut& recorded) {
    if (environment_.manager) environment_.manager->addOrUpdate(recorded);
}

} // namespace Wexlo
