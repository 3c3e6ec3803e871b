#pragma once

// The user's keyboard shortcuts, split for the settings: the configured ones
// and the built-in ones that can still be added, each sorted by title as a
// file browser sorts (ICU collation with numbers by value). Both lists are
// worked out at creation and after every change of the stored list, whoever
// made it, on the thread that delivers the change.
//
//   KeyboardShortcutsManager manager(keyboardShortcutsPreference);
//   auto record = KeyboardShortcut::showProxCard();
//   record.isConfigured = true;
//   manager.addOrUpdate(record);          // now among configuredShortcuts()

#include "WexCore/Preferences/KeyboardShortcut.hpp"

#include "WexFoundation/ChangeTracking/TracksChanges.hpp"
#include "WexFoundation/Settings/LenientRecordCollection.hpp"
#include "WexFoundation/Settings/SettingsKeyBacked.hpp"

#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace WexCore {

class KeyboardShortcutsManager {
public:
    using ShortcutList = WexFoundation::LenientRecordList<KeyboardShortcut>;
    using Shortcuts = std::vector<KeyboardShortcut>;

    // Changes the stored list in place under the store's lock.
    using Modify = std::function<void(std::function<void(ShortcutList&)>)>;

    // Over the preference "keyboardShortcuts2" (non-null). `modify`, where
    // given, is how addOrUpdate() stores (the settings' preference writer,
    // which returns at once and stores on its queue); by default the
    // preference's own modify, on the calling thread.
    explicit KeyboardShortcutsManager(std::shared_ptr<WexFoundation::SettingsKeyBacked<ShortcutList>> keyboardShortcuts,
                                      Modify modify = {});
    ~KeyboardShortcutsManager();
    KeyboardShortcutsManager(const KeyboardShortcutsManager&) = delete;
    KeyboardShortcutsManager& operator=(const KeyboardShortcutsManager&) = delete;

    Shortcuts configuredShortcuts() const;
    Shortcuts availableShortcuts() const;
    // The lists' trackers; they change on the thread that delivers the
    // preference's change (observe them there).
    std::shared_ptr<WexFoundation::TracksChanges<Shortcuts>> configuredShortcutsTracker() const { return configured_; }
    std::shared_ptr<WexFoundation::TracksChanges<Shortcuts>> availableShortcutsTracker() const { return available_; }

    // Replaces the stored record with the same key, or appends the record,
    // through the store's locked read-modify-write (through `modify`).
    void addOrUpdate(const KeyboardShortcut& shortcut);

    // The two lists made from a stored list (pure).
    static Shortcuts configuredFrom(const Shortcuts& stored);
    static Shortcuts availableFrom(const Shortcuts& configured);

private:
    void update(const Shortcuts& stored);

    std::shared_ptr<WexFoundation::SettingsKeyBacked<ShortcutList>> prefs_;
    Modify modify_;
    std::shared_ptr<WexFoundation::TracksChanges<Shortcuts>> configured_;
    std::shared_ptr<WexFoundation::TracksChanges<Shortcuts>> available_;
    WexBase::Cancellable observer_;
    mutable WexBase::UnfairLock lock_;
    Shortcuts configuredCopy_ WEX_GUARDED_BY(lock_);
    Shortcuts availableCopy_ WEX_GUARDED_BY(lock_);
};

} // namespace WexCore
